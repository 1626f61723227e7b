#include "server/db/batch_insert.h"

#include <exception>

namespace qrv::server {

BatchInsert::BatchInsert(DbConnection& db, std::string table, std::vector<std::string> columns,
                         int rowsPerBatch)
    : m_db(db), m_table(std::move(table)), m_columns(std::move(columns)), m_rowsPerBatch(rowsPerBatch)
{
}

BatchInsert::~BatchInsert() noexcept(false)
{
    if (!std::uncaught_exceptions())
        flush();
}

std::string BatchInsert::statement(int rows) const
{
    std::string sql = "INSERT INTO " + m_table + " (";
    for (std::size_t c = 0; c < m_columns.size(); ++c)
        sql += (c ? ", " : "") + m_columns[c];
    sql += ") VALUES ";
    int n = 1;
    for (int r = 0; r < rows; ++r) {
        sql += r ? ",(" : "(";
        for (std::size_t c = 0; c < m_columns.size(); ++c)
            sql += (c ? ",$" : "$") + std::to_string(n++);
        sql += ")";
    }
    sql += " ON CONFLICT DO NOTHING";
    return sql;
}

void BatchInsert::add(std::vector<std::optional<std::string>> row)
{
    for (auto& v : row)
        m_values.push_back(std::move(v));
    if (m_values.size() >= m_columns.size() * static_cast<std::size_t>(m_rowsPerBatch))
        flush();
}

void BatchInsert::flush()
{
    for (BatchInsert* parent : m_parents)
        parent->flush();
    if (m_values.empty())
        return;
    const int rows = static_cast<int>(m_values.size() / m_columns.size());
    std::vector<DbParam> params;
    params.reserve(m_values.size());
    for (const auto& v : m_values) {
        if (v)
            params.emplace_back(std::string_view(*v));
        else
            params.emplace_back(std::monostate{});
    }
    m_db.exec(statement(rows), params);
    m_values.clear();
}

} // namespace qrv::server
