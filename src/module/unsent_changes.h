#pragma once
#include "module_export.h"

#include "framework/widgets/db_grid.h"

#include <QColor>
#include <QString>

class QPainter;
class QRect;

namespace qrv::core {
class ClientDataSet;
}

// Rows whose change the server has not accepted yet (a refused or unreachable store) stay in their
// data set and are drawn apart, in italics and in their own colour, so the user sees that they are
// not stored until they are sent or reloaded.
namespace qrv::module::unsent {

// Text colour of an unsent row (not selected).
QRV_MODULE_EXPORT QColor textColor();

// The row holds a posted change that has not been sent; the row being typed in a new record is
// not counted (it has not been stored at all yet).
QRV_MODULE_EXPORT bool isUnsentRow(const core::ClientDataSet& dataSet, int recNo);

// Record number of the row a grid is drawing in that cell; 0 when none.
QRV_MODULE_EXPORT int drawnRecNo(const fw::DBGrid& grid, const QRect& cell, int dataCol);

// When the drawn row is unsent: italic font and, unless the cell is drawn selected, the unsent
// colour on the painter. Returns whether it marked.
QRV_MODULE_EXPORT bool markIfUnsent(const fw::DBGrid& grid, QPainter& canvas, const QRect& cell, int dataCol,
                                    fw::GridDrawState state);

// A whole cell drawn again in the unsent look (background, display text, focus frame) when its row
// is unsent; otherwise the grid's own drawing stays.
QRV_MODULE_EXPORT void drawCellIfUnsent(fw::DBGrid& grid, QPainter& canvas, const QRect& cell, int dataCol,
                                        fw::GridColumn& column, fw::GridDrawState state);

// What an unsent row's hint says: that it is not stored, why (the server's text, when known) and
// what the user can do about it.
QRV_MODULE_EXPORT QString refusalHint(const QString& reason);
// The status bar's short form of the same, at the moment of the refusal.
QRV_MODULE_EXPORT QString refusalNote(const QString& reason);

// After a failed check: the keyboard focus on the field's column; a failure of that move never
// replaces the check's own error.
QRV_MODULE_EXPORT void focusAfterFailure(fw::DBGrid& grid, const QString& fieldName);

} // namespace qrv::module::unsent
