/*
 * Checks operator passwords, issues session tokens and turns a presented token back into a
 * Session. Login writes the token's hash to SESSAO; validate hashes what it is given and looks for
 * the same value, first in a cache in memory and then in the database. The cache is shared by the
 * calling threads under m_mutex, which is not held during a query. Login does not fill it, so the
 * first check of a new token reads the database. Refusals are thrown as 401, while database errors
 * pass to the caller.
 */
#include "server/auth/auth_service.h"

#include "rpc/rpc_error.h"
#include "rpc/wire_codes.h"
#include "server/auth/password_hash.h"

#include <ctime>

namespace qrv::server {
namespace {

// Wall-clock seconds, because expiries are stored and compared by other server instances; the
// cache's own deadlines use the steady clock.
qint64 now()
{
    return static_cast<qint64>(std::time(nullptr));
}

[[noreturn]] void unauthorized(const QString& text)
{
    throw rpc::RpcError(text, 401, rpc::wire::kUnauthorized);
}

} // namespace

AuthService::AuthService(std::chrono::seconds tokenLifetime, std::chrono::milliseconds cacheFor)
    : m_lifetime(tokenLifetime), m_cacheFor(cacheFor)
{
}

LoginGrant AuthService::login(DbConnection& db, const QString& operatorCode, const QString& password) const
{
    const std::string code = operatorCode.toStdString();
    const std::string secret = password.toStdString();
    std::string name, stored;
    {
        const DbParam p[] = {std::string_view(code)};
        auto rows = db.query("SELECT NMOPERADOR, DSSENHA FROM OPERADOR WHERE CDOPERADOR = $1", p);
        if (rows->next()) {
            name = rows->text(0);
            stored = rows->text(1);
        }
    }
    // True for an unknown operator and for one with no stored password. The text matches that of a
    // wrong password, so the answer does not tell which codes exist.
    if (stored.empty()) {
        PasswordHash::burn(secret);
        unauthorized(QStringLiteral("Operador ou senha inválidos."));
    }
    if (!PasswordHash::verify(stored, secret))
        unauthorized(QStringLiteral("Operador ou senha inválidos."));

    LoginGrant grant;
    const std::string token = PasswordHash::newToken();
    const std::string hash = PasswordHash::tokenHash(token);
    const qint64 t = now();
    // Both terms are in seconds: a 12-hour lifetime adds 43200 to t.
    grant.session.expiresAt = t + m_lifetime.count();
    {
        Transaction tx(db, true);
        const DbParam expired[] = {std::int64_t(t)};
        // Each login also clears out expired sessions, of all operators. One that expires exactly
        // at t stays until a later login, though validate already refuses it.
        db.exec("DELETE FROM SESSAO WHERE NREXPIRA < $1", expired);
        const DbParam p[] = {std::string_view(hash), std::string_view(code), std::int64_t(t),
                             std::int64_t(grant.session.expiresAt)};
        db.exec("INSERT INTO SESSAO (DSTOKENHASH, CDOPERADOR, NRCRIACAO, NREXPIRA) VALUES ($1, $2, $3, $4)",
                p);
        tx.commit();
    }
    grant.token = QString::fromStdString(token);
    grant.session.operatorCode = operatorCode;
    grant.session.operatorName = QString::fromStdString(name);
    const DbParam p[] = {std::string_view(code)};
    // No rows leave the company list empty, and the login still succeeds.
    auto rows = db.query("SELECT CDEMPRESA FROM OPEREMPRESA WHERE CDOPERADOR = $1 ORDER BY CDEMPRESA", p);
    while (rows->next())
        grant.session.companies << QString::fromUtf8(rows->text(0).data(), qsizetype(rows->text(0).size()));
    return grant;
}

Session AuthService::validate(DbConnection& db, std::string_view token) const
{
    if (token.empty())
        unauthorized(QStringLiteral("Acesso não autenticado: entre no sistema."));
    // A call's token is looked up by its digest; the hex stored in the database is made only when
    // the cache does not know it.
    const PasswordHash::TokenDigest digest = PasswordHash::tokenDigest(token);
    // Taken before the query, so the time the query needs counts against the period of trust.
    const auto steadyNow = std::chrono::steady_clock::now();
    if (m_cacheFor.count() > 0) {
        std::lock_guard lock(m_mutex);
        const auto it = m_cache.find(digest);
        if (it != m_cache.end() && it->second.until > steadyNow) {
            // A cache entry can outlast its session: with 2 seconds left and 5 seconds of trust,
            // the entry is still fresh when the session ends.
            if (it->second.session.expiresAt <= now())
                unauthorized(QStringLiteral("Sessão expirada: entre no sistema novamente."));
            return it->second.session;
        }
    }
    const std::string hash = PasswordHash::hex(digest);
    const DbParam p[] = {std::string_view(hash)};
    // Gives one row per company, with the session columns repeated: three companies make three
    // rows. The LEFT JOIN keeps a session whose operator has no company; the inner JOIN drops one
    // whose operator is gone, which then reads as an invalid session.
    auto rows = db.query("SELECT s.CDOPERADOR, s.NREXPIRA, o.NMOPERADOR, e.CDEMPRESA FROM SESSAO s"
                         " JOIN OPERADOR o ON o.CDOPERADOR = s.CDOPERADOR"
                         " LEFT JOIN OPEREMPRESA e ON e.CDOPERADOR = s.CDOPERADOR"
                         " WHERE s.DSTOKENHASH = $1 ORDER BY e.CDEMPRESA",
                         p);
    Session s;
    bool found = false;
    while (rows->next()) {
        if (!found) {
            found = true;
            const auto op = rows->text(0);
            s.operatorCode = QString::fromUtf8(op.data(), qsizetype(op.size()));
            s.expiresAt = rows->integer(1);
            const auto nm = rows->text(2);
            s.operatorName = QString::fromUtf8(nm.data(), qsizetype(nm.size()));
        }
        // Null only in the single row of an operator without companies.
        if (!rows->isNull(3)) {
            const auto cd = rows->text(3);
            s.companies << QString::fromUtf8(cd.data(), qsizetype(cd.size()));
        }
    }
    if (!found)
        unauthorized(QStringLiteral("Sessão inválida: entre no sistema novamente."));
    if (s.expiresAt <= now())
        unauthorized(QStringLiteral("Sessão expirada: entre no sistema novamente."));
    // Reached only by valid sessions, so refusals are not cached and an unknown token costs a
    // query each time.
    if (m_cacheFor.count() > 0) {
        std::lock_guard lock(m_mutex);
        if (m_cache.size() > 10000)
            m_cache.clear(); // bounded; the next calls fill it again
        // Overwrites a stale entry for the same token. Two threads that both missed the cache each
        // query and store, and the later one stays.
        m_cache[digest] = Cached{s, steadyNow + m_cacheFor};
    }
    return s;
}

} // namespace qrv::server
