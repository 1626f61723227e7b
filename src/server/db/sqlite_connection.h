#pragma once
#include "server/db/db.h"

#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace qrv::server {

// SQLite in WAL mode with foreign keys on and a busy timeout, so that one connection per worker
// thread can share the file.
class SqliteConnection : public DbConnection {
public:
    // create: a missing file is created (mode 0600); otherwise opening a missing file fails.
    explicit SqliteConnection(const std::string& path, bool create = true);
    ~SqliteConnection() override;

    Dialect dialect() const override { return Dialect::Sqlite; }
    std::unique_ptr<DbRows> query(std::string_view sql, DbParams params) override;
    std::int64_t exec(std::string_view sql, DbParams params) override;
    void execScript(std::string_view sql) override;
    void begin(bool write) override;
    void commit() override;
    void rollback() override;

    // Gives back the page cache's memory (an idle connection kept for later).
    void releaseMemory();
    bool inTransaction() const;

private:
    sqlite3_stmt* prepared(std::string_view sql, DbParams params);
    [[noreturn]] void fail(int rc, const char* what) const;

    sqlite3* m_db = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*, SqlTextHash, std::equal_to<>> m_statements;
};

} // namespace qrv::server
