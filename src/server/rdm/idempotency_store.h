#pragma once
#include "rpc/call_context.h"
#include "rpc/result.h"
#include "server/db/db.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

namespace qrv::server {

// Exactly-once writes: a write call that carries an Idempotency-Key is applied in one transaction
// together with the key and its result. A repeat of a stored key answers the stored result and
// applies nothing; the same key with another request body is refused (HTTP 422). Refusals are not
// stored (nothing was applied, so a repeat is judged afresh). Keys are kept per operator for the
// retention time and purged after. A call without a key runs as it is.
class IdempotencyStore {
public:
    // maxKeysPerOperator: the keys one operator may have stored at once (0: no bound); a new key
    // past it is refused (HTTP 429) and its call not applied. Each stored key takes about 260 bytes
    // of the database and a little more of its index.
    explicit IdempotencyStore(std::chrono::seconds retention = std::chrono::hours(24),
                              std::int64_t maxKeysPerOperator = 10000);

    // The schema step that creates the keys' table, for Schema's list of versions.
    static std::string schemaScript(Dialect dialect);

    using Call = std::function<rpc::Result()>;
    // Runs call (whose own transactions join the one begun here) exactly once for ctx's key.
    rpc::Result run(DbConnection& db, const rpc::CallContext& ctx, const Call& call);
    // Removes keys past their retention; returns how many.
    std::int64_t purge(DbConnection& db);

private:
    struct Stored;
    rpc::Result runOnce(DbConnection& db, const rpc::CallContext& ctx, const std::string& hash,
                        const Call& call);
    static bool lookUp(DbConnection& db, const rpc::CallContext& ctx, Stored& out);
    static rpc::Result answer(const Stored& stored, const std::string& hash);
    void purgeNowAndThen(DbConnection& db);

    std::chrono::seconds m_retention;
    std::int64_t m_maxKeys;
    std::atomic<std::int64_t> m_nextPurge{0};
};

} // namespace qrv::server
