#pragma once
#include "framework/fw_export.h"

#include <QSize>
#include <QSizePolicy>
#include <QWidget>

namespace qrv::fw {

// Holds one widget where a layout would hold it, with the same size hints and limits, and asks the
// layout around it to run again only when those changed. Qt lays out again every layout up to the
// window whenever a label's text changes (the main window's with an animation object for its
// central widget), whether or not a size changed: the bottom bar's candidate name and list count
// change at every move, which cost a window's layout per move.
class QRV_FW_EXPORT LayoutGate : public QWidget {
    Q_OBJECT
public:
    // inner becomes the gate's only child and fills it.
    explicit LayoutGate(QWidget* inner, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QWidget* inner() const { return m_inner; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Takes the inner widget's hints and limits; true when they differ from those held.
    bool takeHints();

    QWidget* m_inner;
    QSize m_hint;
    QSize m_minimumHint;
    QSize m_minimum;
    QSize m_maximum;
    QSizePolicy m_policy;
};

} // namespace qrv::fw
