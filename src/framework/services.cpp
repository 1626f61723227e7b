/*
 * Finds a grid column by field name by asking the grid.
 */
#include "framework/services.h"

#include "framework/widgets/db_grid.h"

namespace qrv::fw {

int IndiceCol(const DBGrid& grid, const QString& fieldName)
{
    return grid.columnIndexOfField(fieldName);
}

} // namespace qrv::fw
