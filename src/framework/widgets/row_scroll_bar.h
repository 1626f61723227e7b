#pragma once
#include <QScrollBar>

namespace qrv::fw {

// The row scroll bar. A move changes its value by one row, which in a list of thousands of rows
// moves the slider by no pixel: such a change repaints nothing.
class RowScrollBar : public QScrollBar {
public:
    explicit RowScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* e) override;

private:
    // What a value change can alter in the picture: the slider and the arrows at either end.
    struct Look {
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look&) const = default;
    };
    Look look() const;

    Look m_drawn;
};

} // namespace qrv::fw
