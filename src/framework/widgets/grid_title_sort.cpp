/*
 * Lets clicks on a grid title cycle the sort of that column, and supplies the arrow that shows it.
 * The order lives in the data set alone: titleClicked() changes it there and sortIndicatorOf()
 * reads it back, so a sort set elsewhere shows as well. For painting, markRoom() gives the space
 * to reserve, sortMarkRect() places the mark in it and drawSortIndicator() draws it.
 */
#include "framework/widgets/grid_title_sort.h"

#include "framework/widgets/db_grid.h"
#include "framework/widgets/grid_column.h"

#include "core/client_data_set.h"
#include "core/field.h"

#include <QPainter>
#include <QStyle>

namespace qrv::fw {

int markRoom(const DBGrid& grid)
{
    // Two thirds of the font's height, but at least 8: a height of 18 gives 12, one of 9 gives 8.
    return qMax(8, QFontMetrics(grid.titleFont()).height() * 2 / 3);
}

GridTitleSort::GridTitleSort(DBGrid& grid) : QObject(&grid), m_grid(grid)
{
    grid.setTitleMarkRoom(markRoom(grid));
    // A handler already set is kept and runs before the sort. One assigned to OnTitleClick later
    // replaces this lambda, and the clicks no longer sort.
    auto previous = std::move(grid.OnTitleClick);
    grid.OnTitleClick = [this, previous](DBGrid& g, GridColumn& column) {
        if (previous)
            previous(g, column);
        titleClicked(column);
    };
}

void GridTitleSort::titleClicked(GridColumn& column)
{
    core::ClientDataSet* ds = m_grid.dataSet();
    const core::Field* f = column.field();
    if (!ds || !ds->active() || !f)
        return;
    // Repeated clicks go from ascending to descending to unsorted; a column that is not the sorted
    // one starts ascending.
    if (ds->sortField() != f->index())
        ds->sortBy(f->index(), false);
    else if (!ds->sortDescending())
        ds->sortBy(f->index(), true);
    else
        ds->clearSort();
    m_grid.viewport()->update(); // the titles' arrows
}

QStyleOptionHeader::SortIndicator sortIndicatorOf(const GridColumn& column)
{
    const core::ClientDataSet* ds = column.grid().dataSet();
    const core::Field* f = column.field();
    if (!ds || !f || ds->sortField() != f->index())
        return QStyleOptionHeader::None;
    return ds->sortDescending() ? QStyleOptionHeader::SortDown : QStyleOptionHeader::SortUp;
}

QRect sortMarkRect(const QRect& title, int room)
{
    // In the room above the text, centred: the mark has its own space and covers no letter.
    const int height = qMax(4, room - 2);
    // A room of 12 gives a mark 20 wide and 10 high; starting 2 below the title's top, it ends
    // where the room does.
    const int width = height * 2;
    return QRect(title.center().x() - width / 2, title.top() + 2, width, height);
}

void drawSortIndicator(QPainter& painter, const QStyleOptionHeader& title, const QRect& mark,
                       const QWidget* widget)
{
    if (title.sortIndicator == QStyleOptionHeader::None || mark.isEmpty())
        return;
    // The style draws into the option's rectangle, so a copy narrowed to the mark is passed and
    // the caller's option keeps the whole title.
    QStyleOptionHeader arrow = title;
    arrow.rect = mark;
    widget->style()->drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &arrow, &painter, widget);
}

} // namespace qrv::fw
