#include "server/db/sqlite_connection.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace qrv::server {
namespace {

// $1 $2 ... -> ?1 ?2 ... (SQLite would read "$1" as a named parameter and number it by its first
// appearance, not by its digits).
std::string toSqlitePlaceholders(std::string_view sql)
{
    std::string out(sql);
    bool inString = false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\'')
            inString = !inString;
        else if (!inString && out[i] == '$' && i + 1 < out.size() && out[i + 1] >= '0' && out[i + 1] <= '9')
            out[i] = '?';
    }
    return out;
}

DbError::Kind kindOf(int extended)
{
    switch (extended) {
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_UNIQUE:
        return DbError::Kind::Unique;
    case SQLITE_CONSTRAINT_FOREIGNKEY:
        return DbError::Kind::ForeignKey;
    default:
        break;
    }
    switch (extended & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DbError::Kind::Busy;
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
        return DbError::Kind::Connection;
    case SQLITE_FULL:
        return DbError::Kind::Full;
    case SQLITE_READONLY:
        return DbError::Kind::ReadOnly;
    case SQLITE_IOERR:
        return DbError::Kind::Io;
    default:
        return DbError::Kind::Other;
    }
}

class SqliteRows : public DbRows {
public:
    SqliteRows(sqlite3* db, sqlite3_stmt* st) : m_db(db), m_st(st) {}
    ~SqliteRows() override { sqlite3_reset(m_st); }

    bool next() override
    {
        if (m_done)
            return false;
        const int rc = sqlite3_step(m_st);
        if (rc == SQLITE_ROW)
            return true;
        m_done = true;
        if (rc == SQLITE_DONE)
            return false;
        const int ext = sqlite3_extended_errcode(m_db);
        throw DbError(kindOf(ext), sqlite3_errmsg(m_db));
    }
    int columnCount() const override { return sqlite3_column_count(m_st); }
    bool isNull(int c) const override { return sqlite3_column_type(m_st, c) == SQLITE_NULL; }
    std::string_view text(int c) const override
    {
        // One column look-up for the text and its length (column_text then column_bytes look the
        // column up twice). The value is unprotected, which is safe here: a connection is only
        // ever used by the one thread that opened it.
        sqlite3_value* v = sqlite3_column_value(m_st, c);
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
        if (!p)
            return {};
        return {p, static_cast<std::size_t>(sqlite3_value_bytes(v))};
    }
    std::optional<std::string_view> textOrNull(int c) const override
    {
        sqlite3_value* v = sqlite3_column_value(m_st, c);
        if (sqlite3_value_type(v) == SQLITE_NULL)
            return std::nullopt;
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
        return std::string_view(p ? p : "", p ? static_cast<std::size_t>(sqlite3_value_bytes(v)) : 0);
    }
    std::int64_t integer(int c) const override { return sqlite3_column_int64(m_st, c); }
    double real(int c) const override { return sqlite3_column_double(m_st, c); }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_st;
    bool m_done = false;
};

// SQLite's allocation statistics take a global mutex on every allocation; nothing here reads them.
// Only possible before SQLite starts: when something else started it first, it stays as it is.
void configureOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

} // namespace

SqliteConnection::SqliteConnection(const std::string& path, bool create)
{
    configureOnce();
    if (create) {
        // Created here, owner-only, before SQLite would create it with the umask's mode.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    const int rc = sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string msg = m_db ? sqlite3_errmsg(m_db) : "sem memória";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw DbError(DbError::Kind::Connection,
                      "Não foi possível abrir o banco SQLite " + path + ": " + msg);
    }
    sqlite3_busy_timeout(m_db, 10000);
    sqlite3_extended_result_codes(m_db, 1);
    // No memory map: each connection (one per worker thread) would map the file on its own, and the
    // process would count every page once per connection. Pages come from the system's file cache
    // with one read each; a small cache per connection keeps the private memory small too.
    try {
        execScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;"
                   " PRAGMA cache_size=-2048; PRAGMA temp_store=MEMORY; PRAGMA mmap_size=0;");
    } catch (const DbError& e) {
        sqlite3_close(m_db);
        m_db = nullptr;
        throw DbError(DbError::Kind::Connection,
                      "Não foi possível abrir o banco SQLite " + path + ": " + e.what());
    }
}

SqliteConnection::~SqliteConnection()
{
    for (auto& [sql, st] : m_statements)
        sqlite3_finalize(st);
    sqlite3_close(m_db);
}

void SqliteConnection::fail(int rc, const char* what) const
{
    (void)rc;
    const int ext = sqlite3_extended_errcode(m_db);
    throw DbError(kindOf(ext), std::string(what) + ": " + sqlite3_errmsg(m_db));
}

sqlite3_stmt* SqliteConnection::prepared(std::string_view sql, DbParams params)
{
    auto it = m_statements.find(sql);
    sqlite3_stmt* st = nullptr;
    if (it == m_statements.end()) {
        const std::string text = toSqlitePlaceholders(sql);
        const int rc = sqlite3_prepare_v3(m_db, text.c_str(), static_cast<int>(text.size()),
                                          SQLITE_PREPARE_PERSISTENT, &st, nullptr);
        if (rc != SQLITE_OK)
            fail(rc, "prepare");
        m_statements.emplace(std::string(sql), st);
    } else {
        st = it->second;
        sqlite3_reset(st);
    }
    sqlite3_clear_bindings(st);
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int n = static_cast<int>(i + 1);
        int rc = SQLITE_OK;
        const DbParam& p = params[i];
        if (std::holds_alternative<std::monostate>(p))
            rc = sqlite3_bind_null(st, n);
        else if (const auto* s = std::get_if<std::string_view>(&p))
            rc = sqlite3_bind_text64(st, n, s->data(), s->size(), SQLITE_STATIC, SQLITE_UTF8);
        else if (const auto* v = std::get_if<std::int64_t>(&p))
            rc = sqlite3_bind_int64(st, n, *v);
        else
            rc = sqlite3_bind_double(st, n, std::get<double>(p));
        if (rc != SQLITE_OK)
            fail(rc, "bind");
    }
    return st;
}

std::unique_ptr<DbRows> SqliteConnection::query(std::string_view sql, DbParams params)
{
    return std::make_unique<SqliteRows>(m_db, prepared(sql, params));
}

std::int64_t SqliteConnection::exec(std::string_view sql, DbParams params)
{
    sqlite3_stmt* st = prepared(sql, params);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        const int ext = sqlite3_extended_errcode(m_db);
        const std::string msg = sqlite3_errmsg(m_db);
        sqlite3_reset(st);
        throw DbError(kindOf(ext), msg);
    }
    sqlite3_reset(st);
    return sqlite3_changes64(m_db);
}

void SqliteConnection::execScript(std::string_view sql)
{
    char* err = nullptr;
    const std::string text(sql);
    const int rc = sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const std::string msg = err ? err : "erro";
        sqlite3_free(err);
        throw DbError(kindOf(sqlite3_extended_errcode(m_db)), msg);
    }
}

void SqliteConnection::begin(bool write)
{
    exec(write ? "BEGIN IMMEDIATE" : "BEGIN", {});
}

void SqliteConnection::commit()
{
    exec("COMMIT", {});
}

void SqliteConnection::releaseMemory()
{
    sqlite3_db_release_memory(m_db);
}

bool SqliteConnection::inTransaction() const
{
    return !sqlite3_get_autocommit(m_db);
}

void SqliteConnection::rollback()
{
    if (!sqlite3_get_autocommit(m_db))
        exec("ROLLBACK", {});
}

} // namespace qrv::server
