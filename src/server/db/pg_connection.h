#pragma once
#include "core/brief_watch.h"
#include "server/db/db.h"

#include <string>
#include <unordered_map>

struct pg_conn;
struct pg_result;

namespace qrv::server {

// PostgreSQL through libpq. Statements are prepared once per session with inferred parameter
// types and exchanged in text form; a lost session is re-established before the next statement.
class PgConnection : public DbConnection {
public:
    explicit PgConnection(const std::string& url);
    ~PgConnection() override;

    Dialect dialect() const override { return Dialect::Postgres; }
    std::unique_ptr<DbRows> query(std::string_view sql, DbParams params) override;
    std::int64_t exec(std::string_view sql, DbParams params) override;
    void execScript(std::string_view sql) override;
    void begin(bool write) override;
    void commit() override;
    void rollback() override;

private:
    pg_result* run(std::string_view sql, DbParams params);
    pg_result* execPrepared(const char* name, int count, const char* const* values);
    void ensureSession();
    void setUpSession();
    void simple(const char* sql);

    pg_conn* m_conn = nullptr;
    std::string m_url;
    bool m_inTransaction = false;
    core::WatchPace m_answers; // how soon this session's answers have come lately
    std::unordered_map<std::string, std::string, SqlTextHash, std::equal_to<>>
        m_statements; // SQL -> prepared name
};

} // namespace qrv::server
