#include "server/db/db.h"

#include "server/db/pg_connection.h"
#include "server/db/sqlite_connection.h"

namespace qrv::server {

std::string DbConnection::scalarText(std::string_view sql, DbParams params)
{
    auto rows = query(sql, params);
    return rows->next() ? std::string(rows->text(0)) : std::string();
}

std::int64_t DbConnection::scalarInt(std::string_view sql, DbParams params, std::int64_t fallback)
{
    auto rows = query(sql, params);
    if (!rows->next() || rows->isNull(0))
        return fallback;
    return rows->integer(0);
}

bool DbConnection::exists(std::string_view sql, DbParams params)
{
    return query(sql, params)->next();
}

std::unique_ptr<DbConnection> openDatabase(const std::string& url, OpenMode mode)
{
    if (url.starts_with("sqlite:"))
        return std::make_unique<SqliteConnection>(url.substr(7), mode == OpenMode::CreateIfMissing);
    if (url.starts_with("postgresql://") || url.starts_with("postgres://"))
        return std::make_unique<PgConnection>(url);
    throw DbError(DbError::Kind::Connection,
                  "Endereço de banco de dados não reconhecido (use sqlite:CAMINHO ou postgresql://...): " +
                      redactedUrl(url));
}

std::string redactedUrl(const std::string& url)
{
    // postgresql://user:secret@host/...?password=secret -> postgresql://user:***@host/...?password=***
    std::string out = url;
    const auto scheme = out.find("://");
    if (scheme != std::string::npos) {
        const auto at = out.find('@', scheme + 3);
        const auto colon = out.find(':', scheme + 3);
        if (at != std::string::npos && colon != std::string::npos && colon < at)
            out = out.substr(0, colon + 1) + "***" + out.substr(at);
    }
    for (auto pos = out.find("password="); pos != std::string::npos; pos = out.find("password=", pos + 1)) {
        const auto start = pos + 9;
        auto end = out.find('&', start);
        if (end == std::string::npos)
            end = out.size();
        out.replace(start, end - start, "***");
    }
    return out;
}

Transaction::Transaction(DbConnection& db, bool write) : m_db(db)
{
    if (m_db.m_transactionDepth == 0)
        m_db.begin(write);
    ++m_db.m_transactionDepth;
}

Transaction::~Transaction()
{
    if (!m_open)
        return;
    if (--m_db.m_transactionDepth > 0)
        return; // the outer transaction sees the exception and rolls back
    try {
        m_db.rollback();
    } catch (...) {
        // The connection is gone; nothing was committed.
    }
}

void Transaction::commit()
{
    if (m_db.m_transactionDepth == 1)
        m_db.commit();
    --m_db.m_transactionDepth;
    m_open = false;
}

} // namespace qrv::server
