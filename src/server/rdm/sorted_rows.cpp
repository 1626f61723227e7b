/*
 * Copies a whole result into memory, sorts row numbers instead of rows, and serves them through
 * the same DbRows interface. The constructor reads the source to its end; after that next() steps
 * through m_order, and it must have returned true before a cell is read. Text views point into
 * m_bytes, so they must not outlive the object.
 */
#include "server/rdm/sorted_rows.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace qrv::server {

SortedRows::SortedRows(DbRows& rows, std::initializer_list<int> keys)
{
    std::size_t count = 0;
    while (rows.next()) {
        if (count++ == 0) {
            m_columns = rows.columnCount();
            m_cells.reserve(16 * static_cast<std::size_t>(m_columns));
            m_bytes.reserve(1024);
        }
        for (int c = 0; c < m_columns; ++c) {
            Cell cell;
            if (const auto t = rows.textOrNull(c)) {
                // An offset, not a pointer, because m_bytes may move as it grows. A null keeps the
                // default Cell.
                cell = {m_bytes.size(), t->size(), false};
                m_bytes.append(*t);
            }
            m_cells.push_back(cell);
        }
    }
    m_order.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        m_order[i] = i;
    const std::vector<int> by(keys);
    const auto columns = static_cast<std::size_t>(m_columns);
    std::stable_sort(m_order.begin(), m_order.end(), [&](std::size_t a, std::size_t b) {
        for (const int k : by) {
            const Cell& x = m_cells[a * columns + static_cast<std::size_t>(k)];
            const Cell& y = m_cells[b * columns + static_cast<std::size_t>(k)];
            // Two nulls tie here and go on to the next key.
            if (x.null != y.null)
                return x.null;
            // Bytes decide, so "10" comes before "9".
            if (const int order = textOf(x).compare(textOf(y)); !x.null && order != 0)
                return order < 0;
        }
        return false;
    });
}

bool SortedRows::next()
{
    if (m_next >= m_order.size())
        return false;
    ++m_next;
    return true;
}

const SortedRows::Cell& SortedRows::cell(int column) const
{
    // m_next is one past the current row. With 3 columns, row number 4 and column 2 give cell 4 *
    // 3 + 2 = 14.
    return m_cells[m_order[m_next - 1] * static_cast<std::size_t>(m_columns) +
                   static_cast<std::size_t>(column)];
}

std::string_view SortedRows::text(int column) const
{
    return textOf(cell(column));
}

std::optional<std::string_view> SortedRows::textOrNull(int column) const
{
    const Cell& c = cell(column);
    return c.null ? std::nullopt : std::optional(textOf(c));
}

std::int64_t SortedRows::integer(int column) const
{
    const std::string_view t = text(column);
    std::int64_t v = 0;
    // Null or non-numeric text leaves v at 0.
    std::from_chars(t.data(), t.data() + t.size(), v);
    return v;
}

double SortedRows::real(int column) const
{
    // strtod needs a terminator, and in m_bytes the next cell's text follows directly, hence the
    // copy.
    return std::strtod(std::string(text(column)).c_str(), nullptr);
}

} // namespace qrv::server
