#include "server/rdm/idempotency_store.h"

#include "rpc/rpc_error.h"
#include "rpc/wire_codes.h"

#include <QCryptographicHash>

#include <ctime>

namespace qrv::server {
namespace {

// How often one server looks for keys past their retention.
constexpr std::int64_t kPurgeEverySeconds = 60;

std::int64_t nowSeconds()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

// What a repeat must match: the object, the method and the params exactly as received.
std::string requestHash(const rpc::CallContext& ctx)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(ctx.object.toUtf8());
    h.addData(QByteArrayView("\n", 1));
    h.addData(ctx.method.toUtf8());
    h.addData(QByteArrayView("\n", 1));
    h.addData(QByteArrayView(ctx.rawParams.data(), static_cast<qsizetype>(ctx.rawParams.size())));
    return h.result().toHex().toStdString();
}

// The commit was sent and its outcome is unknown: not to be retried as if nothing was applied.
class CommitInDoubt : public DbError {
public:
    explicit CommitInDoubt(const std::string& message) : DbError(Kind::Other, message) {}
};

} // namespace

struct IdempotencyStore::Stored {
    std::string hash;
    bool hasData = false;
    std::string data;
};

IdempotencyStore::IdempotencyStore(std::chrono::seconds retention, std::int64_t maxKeysPerOperator)
    : m_retention(retention), m_maxKeys(maxKeysPerOperator)
{
}

std::string IdempotencyStore::schemaScript(Dialect dialect)
{
    // DSDADOS: the result's packet (null for none). Only applied calls are stored, so the result is
    // always ok.
    std::string sql = R"SQL(
CREATE TABLE IDEMPOTENCIA (
    CDOPERADOR VARCHAR(12) NOT NULL,
    DSCHAVE VARCHAR(64) NOT NULL,
    DSHASH VARCHAR(64) NOT NULL,
    NREXPIRA BIGINT NOT NULL,
    DSDADOS TEXT,
    PRIMARY KEY (CDOPERADOR, DSCHAVE)
);
CREATE INDEX IDEMPOTENCIA_EXPIRA ON IDEMPOTENCIA (NREXPIRA);
)SQL";
    (void)dialect; // the same text reads alike in both dialects
    return sql;
}

rpc::Result IdempotencyStore::run(DbConnection& db, const rpc::CallContext& ctx, const Call& call)
{
    if (ctx.idempotencyKey.empty())
        return call();
    purgeNowAndThen(db);
    const std::string hash = requestHash(ctx);
    try {
        return runOnce(db, ctx, hash, call);
    } catch (const CommitInDoubt& e) {
        throw DbError(DbError::Kind::Connection, e.what()); // answered as the database being unavailable
    } catch (const DbError& e) {
        // Nothing was applied (the session fell before the commit, or the key shows that the commit
        // did not happen): one more try, on a new session.
        if (e.kind() != DbError::Kind::Connection)
            throw;
    }
    try {
        return runOnce(db, ctx, hash, call);
    } catch (const CommitInDoubt& e) {
        throw DbError(DbError::Kind::Connection, e.what());
    }
}

rpc::Result IdempotencyStore::runOnce(DbConnection& db, const rpc::CallContext& ctx, const std::string& hash,
                                      const Call& call)
{
    const QByteArray op = ctx.operatorCode.toUtf8();
    const std::string_view opView(op.constData(), static_cast<std::size_t>(op.size()));
    const std::int64_t now = nowSeconds();
    rpc::Result result;
    {
        Transaction tx(db, true);
        const DbParam key[] = {opView, ctx.idempotencyKey, now};
        db.exec("DELETE FROM IDEMPOTENCIA WHERE CDOPERADOR = $1 AND DSCHAVE = $2 AND NREXPIRA < $3", key);
        // Reserving the key first makes a twin of this call, on any server, wait here until this one
        // ends, and then find the key.
        const DbParam reserve[] = {opView, ctx.idempotencyKey, std::string_view(hash),
                                   now + m_retention.count()};
        if (db.exec("INSERT INTO IDEMPOTENCIA (CDOPERADOR, DSCHAVE, DSHASH, NREXPIRA) VALUES ($1, $2, $3, $4)"
                    " ON CONFLICT (CDOPERADOR, DSCHAVE) DO NOTHING",
                    reserve) == 0) {
            Stored stored;
            lookUp(db, ctx, stored);
            rpc::Result storedResult = answer(stored, hash);
            // A repeat is answered only where the call itself would be let through now: its checks
            // (the operator's rights to the company, say) run again, and what it writes is undone.
            try {
                (void)call();
            } catch (const rpc::RpcError&) {
                throw;
            } catch (const std::exception&) {
                // Refused for what the first call changed (a duplicate, say): the stored answer holds.
            }
            return storedResult;
        }
        if (m_maxKeys > 0) {
            const DbParam mine[] = {opView, now};
            if (db.scalarInt("SELECT COUNT(*) FROM IDEMPOTENCIA WHERE CDOPERADOR = $1 AND NREXPIRA >= $2",
                             mine) > m_maxKeys)
                throw rpc::RpcError(
                    QStringLiteral(
                        "O operador %1 já tem %2 chaves de idempotência guardadas (alterações das "
                        "últimas %3 horas), o limite deste servidor; a alteração não foi aplicada. "
                        "Tente de novo mais tarde.")
                        .arg(ctx.operatorCode)
                        .arg(m_maxKeys)
                        .arg(m_retention.count() / 3600),
                    429, rpc::wire::kInvalidRequest);
        }
        result = call();
        if (!result.ok)
            return result; // a refusal applies nothing and is not kept
        const bool hasData = result.data.type() == core::Value::Type::Packet;
        const DbParam done[] = {hasData ? DbParam(std::string_view(result.data.packetJson())) : DbParam(),
                                opView, ctx.idempotencyKey};
        db.exec("UPDATE IDEMPOTENCIA SET DSDADOS = $1 WHERE CDOPERADOR = $2 AND DSCHAVE = $3", done);
        try {
            tx.commit();
        } catch (const DbError& e) {
            if (e.kind() != DbError::Kind::Connection)
                throw;
            // The commit may have reached the database before the connection fell: the key tells.
            Stored stored;
            bool checked = false, found = false;
            try {
                found = lookUp(db, ctx, stored);
                checked = true;
            } catch (const DbError&) {
            }
            if (found)
                return answer(stored, hash);
            if (checked)
                throw; // read on a new session: the old one's transaction did not commit
            throw CommitInDoubt(e.what());
        }
    }
    return result;
}

bool IdempotencyStore::lookUp(DbConnection& db, const rpc::CallContext& ctx, Stored& out)
{
    const QByteArray op = ctx.operatorCode.toUtf8();
    const DbParam key[] = {std::string_view(op.constData(), static_cast<std::size_t>(op.size())),
                           ctx.idempotencyKey};
    auto rows =
        db.query("SELECT DSHASH, DSDADOS FROM IDEMPOTENCIA WHERE CDOPERADOR = $1 AND DSCHAVE = $2", key);
    if (!rows->next())
        return false;
    out.hash = std::string(rows->text(0));
    out.hasData = !rows->isNull(1);
    out.data = std::string(rows->text(1));
    return true;
}

rpc::Result IdempotencyStore::answer(const Stored& stored, const std::string& hash)
{
    if (stored.hash != hash)
        throw rpc::RpcError(
            QStringLiteral("Esta chave de idempotência (Idempotency-Key) já foi usada em outra "
                           "requisição, com conteúdo diferente; a alteração não foi aplicada."),
            422, rpc::wire::kInvalidRequest);
    rpc::Result r;
    if (stored.hasData)
        r.data = core::Value::packet(stored.data);
    return r;
}

std::int64_t IdempotencyStore::purge(DbConnection& db)
{
    const DbParam now[] = {nowSeconds()};
    return db.exec("DELETE FROM IDEMPOTENCIA WHERE NREXPIRA < $1", now);
}

void IdempotencyStore::purgeNowAndThen(DbConnection& db)
{
    const std::int64_t now = nowSeconds();
    std::int64_t due = m_nextPurge.load();
    if (now < due || !m_nextPurge.compare_exchange_strong(due, now + kPurgeEverySeconds))
        return;
    try {
        purge(db);
    } catch (const DbError&) {
        // Purging is housekeeping; the call itself decides how a dead database is answered.
    }
}

} // namespace qrv::server
