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
// Height of the room a sortable grid keeps above its titles' text for the arrow.
QRV_FW_EXPORT int markRoom(const DBGrid& grid);
// Where the arrow goes in a title cell that keeps `room` pixels above its text.
QRV_FW_EXPORT QRect sortMarkRect(const QRect& title, int room);
// Draws that arrow in `mark` (sortMarkRect).
QRV_FW_EXPORT void drawSortIndicator(QPainter& painter, const QStyleOptionHeader& title, const QRect& mark,
                                     const QWidget* widget);

} // namespace qrv::fw
