#include "server/db/pg_connection.h"

#include "core/brief_watch.h"

#include <libpq-fe.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace qrv::server {
namespace {

DbError errorOf(PGconn* conn, const PGresult* res)
{
    const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    std::string message = primary ? primary : PQerrorMessage(conn);
    DbError::Kind kind = DbError::Kind::Other;
    if (state) {
        const std::string_view s(state);
        if (s == "23505")
            kind = DbError::Kind::Unique;
        else if (s == "23503")
            kind = DbError::Kind::ForeignKey;
        else if (s == "40001" || s == "40P01" || s == "55P03")
            kind = DbError::Kind::Busy;
        else if (s.starts_with("08") || s.starts_with("57P"))
            kind = DbError::Kind::Connection;
        message = std::string(state) + " " + message;
    } else if (PQstatus(conn) != CONNECTION_OK) {
        kind = DbError::Kind::Connection;
    }
    return DbError(kind, message);
}

class PgRows : public DbRows {
public:
    explicit PgRows(PGresult* res) : m_res(res), m_count(PQntuples(res)) {}
    ~PgRows() override { PQclear(m_res); }
    bool next() override { return ++m_row < m_count; }
    int columnCount() const override { return PQnfields(m_res); }
    bool isNull(int c) const override { return PQgetisnull(m_res, m_row, c); }
    std::string_view text(int c) const override
    {
        return {PQgetvalue(m_res, m_row, c), static_cast<std::size_t>(PQgetlength(m_res, m_row, c))};
    }
    std::int64_t integer(int c) const override
    {
        const auto t = text(c);
        std::int64_t v = 0;
        std::from_chars(t.data(), t.data() + t.size(), v);
        return v;
    }
    double real(int c) const override
    {
        const auto t = text(c);
        double v = 0;
        std::from_chars(t.data(), t.data() + t.size(), v);
        return v;
    }

private:
    PGresult* m_res;
    int m_count;
    int m_row = -1;
};

void ignoreNotice(void*, const char*) {}

// How long a call waits for a dropped session to be re-established before it fails.
constexpr std::chrono::milliseconds kReconnectWait{1500};

} // namespace

PgConnection::PgConnection(const std::string& url) : m_url(url)
{
    m_conn = PQconnectdb(url.c_str());
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const std::string msg = PQerrorMessage(m_conn);
        PQfinish(m_conn);
        m_conn = nullptr;
        throw DbError(DbError::Kind::Connection,
                      "Não foi possível conectar ao PostgreSQL " + redactedUrl(url) + ": " + msg);
    }
    setUpSession();
}

PgConnection::~PgConnection()
{
    PQfinish(m_conn);
}

void PgConnection::setUpSession()
{
    PQsetNoticeProcessor(m_conn, ignoreNotice, nullptr);
    simple("SET client_encoding TO 'UTF8'; SET DateStyle TO ISO, YMD");
    m_statements.clear();
}

void PgConnection::ensureSession()
{
    if (PQstatus(m_conn) == CONNECTION_OK)
        return;
    if (m_inTransaction) {
        // The transaction died with the session; the caller must start over.
        m_inTransaction = false;
        throw DbError(DbError::Kind::Connection, "a conexão com o PostgreSQL caiu durante a transação");
    }
    // A restart of the database takes a moment: waiting that long spares the call an error.
    const auto until = std::chrono::steady_clock::now() + kReconnectWait;
    for (;;) {
        PQreset(m_conn);
        if (PQstatus(m_conn) == CONNECTION_OK)
            break;
        if (std::chrono::steady_clock::now() >= until)
            throw DbError(DbError::Kind::Connection,
                          std::string("PostgreSQL indisponível: ") + PQerrorMessage(m_conn));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    setUpSession();
}

void PgConnection::simple(const char* sql)
{
    PGresult* res = PQexec(m_conn, sql);
    const auto status = PQresultStatus(res);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        DbError e = errorOf(m_conn, res);
        PQclear(res);
        throw e;
    }
    PQclear(res);
}

PGresult* PgConnection::run(std::string_view sql, DbParams params)
{
    ensureSession();
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        std::string key(sql);
        std::string name = "q";
        name += std::to_string(m_statements.size() + 1);
        PGresult* res =
            PQprepare(m_conn, name.c_str(), key.c_str(), static_cast<int>(params.size()), nullptr);
        if (PQresultStatus(res) != PGRES_COMMAND_OK) {
            DbError e = errorOf(m_conn, res);
            PQclear(res);
            throw e;
        }
        PQclear(res);
        it = m_statements.emplace(std::move(key), std::move(name)).first;
    }

    // Text format needs terminated strings.
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    for (std::size_t i = 0; i < params.size(); ++i) {
        const DbParam& p = params[i];
        if (std::holds_alternative<std::monostate>(p))
            continue;
        if (const auto* s = std::get_if<std::string_view>(&p))
            texts[i].assign(s->data(), s->size());
        else if (const auto* v = std::get_if<std::int64_t>(&p))
            texts[i] = std::to_string(*v);
        else {
            char buf[64];
            const auto r = std::to_chars(buf, buf + sizeof buf, std::get<double>(p));
            texts[i].assign(buf, r.ptr);
        }
        values[i] = texts[i].c_str();
    }
    PGresult* res = execPrepared(it->second.c_str(), static_cast<int>(params.size()), values.data());
    const auto status = PQresultStatus(res);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        DbError e = errorOf(m_conn, res);
        PQclear(res);
        throw e;
    }
    return res;
}

// PQexecPrepared, with the answer watched for before the thread sleeps on it: a short statement's
// answer comes sooner than a sleeping thread wakes up (core::watchBriefly). Watched only while few
// statements of the server await an answer and this session's answers have come that soon: at many
// clients at once the database is busy with the others' statements, and a watch then only takes a
// core from it and from the other calls. Null when it could not be sent; of several results the
// first error is kept, else the last.
PGresult* PgConnection::execPrepared(const char* name, int count, const char* const* values)
{
    static core::WaitCrowd awaitingAnswer;
    const core::WaitCrowd::Member waiting(awaitingAnswer);
    if (!PQsendQueryPrepared(m_conn, name, count, values, nullptr, nullptr, 0))
        return nullptr;
    if (!waiting.crowded())
        core::watchBriefly(m_answers, [this] { return !PQconsumeInput(m_conn) || !PQisBusy(m_conn); });
    PGresult* kept = nullptr;
    while (PGresult* res = PQgetResult(m_conn)) {
        if (kept && PQresultStatus(kept) == PGRES_FATAL_ERROR) {
            PQclear(res);
            continue;
        }
        PQclear(kept);
        kept = res;
    }
    return kept;
}

// A session the server dropped (a restart) shows only when the next statement fails. A read
// outside a transaction is then sent again once on a new session; a write is not, since it may
// have been applied before the answer was lost.
std::unique_ptr<DbRows> PgConnection::query(std::string_view sql, DbParams params)
{
    if (m_inTransaction || !sql.starts_with("SELECT"))
        return std::make_unique<PgRows>(run(sql, params));
    try {
        return std::make_unique<PgRows>(run(sql, params));
    } catch (const DbError& e) {
        if (e.kind() != DbError::Kind::Connection || PQstatus(m_conn) == CONNECTION_OK)
            throw;
    }
    return std::make_unique<PgRows>(run(sql, params));
}

std::int64_t PgConnection::exec(std::string_view sql, DbParams params)
{
    PGresult* res = run(sql, params);
    const char* n = PQcmdTuples(res);
    std::int64_t count = 0;
    if (n && *n)
        std::from_chars(n, n + std::strlen(n), count);
    PQclear(res);
    return count;
}

void PgConnection::execScript(std::string_view sql)
{
    ensureSession();
    const std::string text(sql);
    simple(text.c_str());
}

void PgConnection::begin(bool write)
{
    (void)write;
    ensureSession();
    try {
        simple("BEGIN");
    } catch (const DbError& e) {
        // BEGIN changes nothing: on a session found dropped it is safe to start over once.
        if (e.kind() != DbError::Kind::Connection || PQstatus(m_conn) == CONNECTION_OK)
            throw;
        ensureSession();
        simple("BEGIN");
    }
    m_inTransaction = true;
}

void PgConnection::commit()
{
    m_inTransaction = false;
    simple("COMMIT");
}

void PgConnection::rollback()
{
    m_inTransaction = false;
    if (PQstatus(m_conn) == CONNECTION_OK)
        simple("ROLLBACK");
}

} // namespace qrv::server
