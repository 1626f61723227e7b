#pragma once
#include "server/db/db.h"

#include <optional>
#include <string>
#include <vector>

namespace qrv::server {

// Inserts many rows with one multi-row statement per batch (prepared once per batch size), so that
// loading demo or benchmark data costs a statement per few hundred rows, not one per row. Rows that
// already exist are skipped, which keeps reloading idempotent.
class BatchInsert {
public:
    BatchInsert(DbConnection& db, std::string table, std::vector<std::string> columns,
                int rowsPerBatch = 400);
    ~BatchInsert() noexcept(false);
    BatchInsert(const BatchInsert&) = delete;
    BatchInsert& operator=(const BatchInsert&) = delete;

    // One value per column, in order; nullopt is NULL.
    void add(std::vector<std::optional<std::string>> row);
    void flush();
    // Rows of `parent` are written before any batch of this one (foreign keys are checked at once).
    void after(BatchInsert& parent) { m_parents.push_back(&parent); }

private:
    std::string statement(int rows) const;

    DbConnection& m_db;
    std::string m_table;
    std::vector<std::string> m_columns;
    int m_rowsPerBatch;
    std::vector<std::optional<std::string>> m_values;
    std::vector<BatchInsert*> m_parents;
};

} // namespace qrv::server
