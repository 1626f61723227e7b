#pragma once
#include "core_export.h"
#include "row_table.h"

#include <QtGlobal>
#include <vector>

namespace qrv::core {

// The rows in the order of one column: texts with letter case and accents ignored, dates and
// numbers by value, empty values first; descending reverses that. Ties keep the order given, so
// sorting the loaded order is stable.
QRV_CORE_EXPORT std::vector<quint32> sortedRows(const RowTable& table, const std::vector<quint32>& rows,
                                                int column, bool descending);

// The sort a client data set keeps over its rows, and the order they were loaded in, which the
// data set returns to when the sort is dropped. Edits made while sorted are followed in the loaded
// order too, so that dropping the sort shows them where they were made.
struct RowSort {
    int column = -1; // -1: the loaded order
    bool descending = false;
    std::vector<quint32> loaded;

    bool active() const { return column >= 0; }
    // The table's order sorted; the table's current order becomes the loaded one when unsorted.
    void apply(RowTable& table, int byColumn, bool desc);
    void applyAfterLoad(RowTable& table); // a new packet: its order is the loaded one
    void clear(RowTable& table);          // back to the loaded order
    void rowInserted(const RowTable& table, qsizetype pos, quint32 row); // after table.insertAt
    void rowReplaced(quint32 oldRow, quint32 newRow);
    void rowRemoved(quint32 row);
};

} // namespace qrv::core
