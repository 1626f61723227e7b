#include "framework/widgets/grid_title_sort.h"

#include "framework/widgets/db_grid.h"
#include "framework/widgets/grid_column.h"

#include "core/client_data_set.h"
#include "core/field.h"

#include <QPainter>
#include <QStyle>

namespace qrv::fw {

GridTitleSort::GridTitleSort(DBGrid& grid) : QObject(&grid), m_grid(grid)
{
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

void drawSortIndicator(QPainter& painter, const QStyleOptionHeader& title, const QWidget* widget)
{
    if (title.sortIndicator == QStyleOptionHeader::None)
        return;
    QStyleOptionHeader arrow = title;
    const int size = qMin(title.rect.height() - 6, 10);
    arrow.rect = QRect(title.rect.right() - size - 4, title.rect.center().y() - size / 2, size, size);
    widget->style()->drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &arrow, &painter, widget);
}

} // namespace qrv::fw
