#pragma once
#include "column.h"
#include "packet.h"

#include <QtGlobal>
#include <utility>
#include <vector>

namespace qrv::core {

// The rows of a client data set by column, plus the order in which they are visible: position
// (0-based) -> storage row. Storage rows are never removed or moved: a deleted row only leaves the
// order, a modified row gets a fresh storage row, so the change log can point at the original.
class RowTable {
public:
    RowTable() = default;
    explicit RowTable(const std::vector<FieldDef>& fields);

    int columnCount() const { return static_cast<int>(m_columns.size()); }
    Column& column(int c) { return m_columns[static_cast<size_t>(c)]; }
    const Column& column(int c) const { return m_columns[static_cast<size_t>(c)]; }

    // Storage rows.
    quint32 storageRows() const { return m_storageRows; }
    quint32 addRow(const std::vector<CellValue>& values); // values in field order, normalized
    quint32 copyRow(quint32 row);
    CellValue value(quint32 row, int col) const { return column(col).value(row); }
    bool isNull(quint32 row, int col) const { return column(col).isNull(row); }
    void set(quint32 row, int col, const CellValue& v) { column(col).set(row, v); }
    std::vector<CellValue> rowValues(quint32 row) const;

    // Loading: count a row appended straight into the columns.
    void commitAppendedRow() { ++m_storageRows; }
    // Loading: the rows of another table of the same fields after these (a load read in parts).
    void appendRows(const RowTable& other);
    // Loading: room for this many rows, each column for this many bytes of texts.
    void reserveFor(size_t rows, size_t textBytes);
    // Loading: make room for expectedRows rows like the ones read so far.
    void reserveLike(size_t expectedRows);
    // After loading: every stored row visible in storage order, spare capacity released.
    void finishLoad();

    // Visible order.
    qsizetype count() const { return static_cast<qsizetype>(m_order.size()); }
    quint32 rowAt(qsizetype pos) const { return m_order[static_cast<size_t>(pos)]; }
    void setRowAt(qsizetype pos, quint32 row) { m_order[static_cast<size_t>(pos)] = row; }
    void insertAt(qsizetype pos, quint32 row);
    void removeAt(qsizetype pos);
    const std::vector<quint32>& order() const { return m_order; }
    void setOrder(std::vector<quint32> order) { m_order = std::move(order); } // a permutation of order()

    size_t memoryBytes() const;

private:
    std::vector<Column> m_columns;
    quint32 m_storageRows = 0;
    std::vector<quint32> m_order;
};

} // namespace qrv::core
