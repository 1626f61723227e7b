#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace qrv::server {

enum class Dialect { Sqlite, Postgres };

// A failure reported by the database. The kind lets callers turn constraint violations into texts
// for the user; the message is for the server's log only.
class DbError : public std::runtime_error {
public:
    enum class Kind { Unique, ForeignKey, Busy, Connection, Full, ReadOnly, Io, Other };
    DbError(Kind kind, const std::string& message) : std::runtime_error(message), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// A statement parameter: null, UTF-8 text (dates as YYYY-MM-DD), 64-bit integer or double.
using DbParam = std::variant<std::monostate, std::string_view, std::int64_t, double>;
using DbParams = std::span<const DbParam>;

// Rows of a query, read forward once. Column texts stay valid until the next call of next().
class DbRows {
public:
    virtual ~DbRows() = default;
    virtual bool next() = 0;
    virtual int columnCount() const = 0;
    virtual bool isNull(int column) const = 0;
    virtual std::string_view text(int column) const = 0; // "" for null; dates as YYYY-MM-DD
    // The text, or nullopt for null: one look-up where isNull and text would take two.
    virtual std::optional<std::string_view> textOrNull(int column) const
    {
        return isNull(column) ? std::nullopt : std::optional(text(column));
    }
    virtual std::int64_t integer(int column) const = 0;
    virtual double real(int column) const = 0;
};

// Keys of the prepared-statement caches: looked up by the SQL text as a view, with no copy.
struct SqlTextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view sql) const { return std::hash<std::string_view>{}(sql); }
};

// One connection, used by one thread at a time. SQL uses $1, $2... placeholders in both dialects;
// every statement is prepared on first use and kept for the life of the connection.
class DbConnection {
public:
    virtual ~DbConnection() = default;
    virtual Dialect dialect() const = 0;

    virtual std::unique_ptr<DbRows> query(std::string_view sql, DbParams params = {}) = 0;
    // Runs a statement and returns the number of rows it changed.
    virtual std::int64_t exec(std::string_view sql, DbParams params = {}) = 0;
    // Runs a script of several statements without parameters (schema changes), not prepared.
    virtual void execScript(std::string_view sql) = 0;

    // write: the transaction will write (SQLite takes the write lock at once, so two writers never
    // dead-lock on a lock upgrade).
    virtual void begin(bool write) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    // The first row's first column as text, or "" when there is no row.
    std::string scalarText(std::string_view sql, DbParams params = {});
    std::int64_t scalarInt(std::string_view sql, DbParams params = {}, std::int64_t fallback = 0);
    bool exists(std::string_view sql, DbParams params = {});

private:
    friend class Transaction;
    int m_transactionDepth = 0; // Transactions open on this connection; inner ones join the outer
};

// Whether opening may create a missing SQLite file (only init creates one; a server refuses).
enum class OpenMode { CreateIfMissing, ExistingOnly };

// "sqlite:PATH" or "postgresql://..." (also "postgres://"). Throws DbError(Connection) with a text
// that names the database but never a password. A SQLite file it creates is readable by its owner
// only, and so are its WAL and shared-memory files (SQLite gives them the database's mode).
std::unique_ptr<DbConnection> openDatabase(const std::string& url, OpenMode mode = OpenMode::CreateIfMissing);
// The URL with any password replaced, for messages and logs.
std::string redactedUrl(const std::string& url);

// Rolls back unless committed. A Transaction begun while another is open on the connection joins it:
// only the outermost begins, commits and rolls back (a failure inside ends the whole of it).
class Transaction {
public:
    Transaction(DbConnection& db, bool write);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    DbConnection& m_db;
    bool m_open = true;
};

} // namespace qrv::server
