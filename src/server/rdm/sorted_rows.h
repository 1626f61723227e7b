#pragma once
#include "server/db/db.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace qrv::server {

// A query's rows read whole and served again in the order of some of their text columns, compared
// byte by byte, null first: the order SQLite's ORDER BY gives texts under its BINARY collation, ties
// in the order read. For a handful of rows (a candidate's tests), where SQLite's sorter costs more
// than the rest of the query. Keys are texts only: SQLite orders numbers by value.
class SortedRows : public DbRows {
public:
    SortedRows(DbRows& rows, std::initializer_list<int> keys);

    bool next() override;
    int columnCount() const override { return m_columns; }
    bool isNull(int column) const override { return cell(column).null; }
    std::string_view text(int column) const override;
    std::optional<std::string_view> textOrNull(int column) const override;
    std::int64_t integer(int column) const override;
    double real(int column) const override;

private:
    struct Cell {
        std::size_t at = 0;
        std::size_t size = 0;
        bool null = true;
    };
    const Cell& cell(int column) const;
    std::string_view textOf(const Cell& c) const { return {m_bytes.data() + c.at, c.size}; }

    std::string m_bytes;       // every cell's text, one after another
    std::vector<Cell> m_cells; // row after row
    std::vector<std::size_t> m_order;
    int m_columns = 0;
    std::size_t m_next = 0; // in m_order, the row after the current one
};

} // namespace qrv::server
