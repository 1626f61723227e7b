/*
 * Drops a value change when look matches what paintEvent last recorded in m_drawn. Changes while
 * the slider is held down, and other kinds of change, go to the base class.
 */
#include "framework/widgets/row_scroll_bar.h"

#include <QStyleOptionSlider>

namespace qrv::fw {

void RowScrollBar::sliderChange(SliderChange change)
{
    if (change == SliderValueChange && !isSliderDown() && look() == m_drawn)
        return;
    QScrollBar::sliderChange(change);
}

void RowScrollBar::paintEvent(QPaintEvent* e)
{
    QScrollBar::paintEvent(e);
    m_drawn = look();
}

RowScrollBar::Look RowScrollBar::look() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return {style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this),
            value() == minimum(), value() == maximum()};
}

} // namespace qrv::fw
