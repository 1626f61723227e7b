/*
 * Stores cells by column under storage row numbers and keeps the visible order as a separate
 * vector of those numbers. Adding, copying or appending rows extends only the storage; a row
 * becomes visible once its number is put into the order, as insertAt or finishLoad does. Removing
 * drops the entry from the order and leaves the cells in place.
 */
#include "row_table.h"

#include "errors.h"

#include <limits>
#include <numeric>

namespace qrv::core {

RowTable::RowTable(const std::vector<FieldDef>& fields)
{
    m_columns.reserve(fields.size());
    for (const FieldDef& f : fields)
        m_columns.emplace_back(f.type);
}

quint32 RowTable::addRow(const std::vector<CellValue>& values)
{
    // The check precedes the appends, so a refused row leaves the columns equally long.
    if (m_storageRows == std::numeric_limits<quint32>::max())
        throw DataSetError(QStringLiteral("Registros demais para um conjunto de dados."));
    for (size_t c = 0; c < m_columns.size(); ++c)
        m_columns[c].append(values[c]);
    return m_storageRows++;
}

void RowTable::appendRows(const RowTable& other)
{
    // Subtracting from the maximum avoids the wraparound that adding the two counts could cause.
    if (std::numeric_limits<quint32>::max() - m_storageRows < other.m_storageRows)
        throw DataSetError(QStringLiteral("Registros demais para um conjunto de dados."));
    for (size_t c = 0; c < m_columns.size(); ++c)
        m_columns[c].appendColumn(other.m_columns[c]);
    m_storageRows += other.m_storageRows;
}

quint32 RowTable::copyRow(quint32 row)
{
    // rowValues builds a separate copy first, so the columns can grow without disturbing the
    // source cells.
    return addRow(rowValues(row));
}

std::vector<CellValue> RowTable::rowValues(quint32 row) const
{
    std::vector<CellValue> values;
    values.reserve(m_columns.size());
    for (const Column& c : m_columns)
        values.push_back(c.value(row));
    return values;
}

void RowTable::reserveFor(size_t rows, size_t textBytes)
{
    for (Column& c : m_columns)
        c.reserveFor(rows, textBytes);
}

void RowTable::reserveLike(size_t expectedRows)
{
    for (Column& c : m_columns)
        c.reserveLike(m_storageRows, expectedRows);
    m_order.reserve(expectedRows);
}

void RowTable::finishLoad()
{
    for (Column& c : m_columns)
        c.shrinkToFit();
    m_order.resize(m_storageRows);
    // Shrinks only for a worthwhile gain: with 1600 rows, more than 1600 / 16 + 64 = 164 spare
    // entries.
    if (m_order.capacity() - m_order.size() > m_order.size() / 16 + 64)
        m_order.shrink_to_fit();
    std::iota(m_order.begin(), m_order.end(), quint32(0));
}

void RowTable::insertAt(qsizetype pos, quint32 row)
{
    m_order.insert(m_order.begin() + pos, row);
}

void RowTable::removeAt(qsizetype pos)
{
    m_order.erase(m_order.begin() + pos);
}

size_t RowTable::memoryBytes() const
{
    size_t bytes = m_order.capacity() * sizeof(quint32);
    for (const Column& c : m_columns)
        bytes += c.memoryBytes();
    return bytes;
}

} // namespace qrv::core
