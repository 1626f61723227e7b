#pragma once
#include "framework/fw_export.h"

#include <QObject>
#include <QStyleOption>

class QPainter;

namespace qrv::fw {

class DBGrid;
class GridColumn;

// Sorting a grid's list by its column titles: a click on a title sorts by that column, a second
// click sorts it descending, a third brings back the order the list was loaded in. The order lives
// in the data set (ClientDataSet::sortBy), so it holds across reloads; the grid draws it as the
// usual arrow in the title. Takes over the grid's OnTitleClick, calling the previous handler first.
class QRV_FW_EXPORT GridTitleSort : public QObject {
    Q_OBJECT
public:
    explicit GridTitleSort(DBGrid& grid); // owned by the grid
    void titleClicked(GridColumn& column);

private:
    DBGrid& m_grid;
};

// The arrow a title shows for its column's place in the data set's order: up while ascending,
// down while descending, as list views commonly show it; None when not sorted by that column.
QRV_FW_EXPORT QStyleOptionHeader::SortIndicator sortIndicatorOf(const GridColumn& column);
// Draws that arrow at the right of a title cell; the title's text keeps clear of it.
QRV_FW_EXPORT void drawSortIndicator(QPainter& painter, const QStyleOptionHeader& title,
                                     const QWidget* widget);

} // namespace qrv::fw
