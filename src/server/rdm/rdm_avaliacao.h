#pragma once
#include "rpc/dispatcher.h"
#include "server/db/connection_pool.h"
#include "server/rdm/idempotency_store.h"
#include "server/rdm/parallel_list.h"

namespace qrv::server {

// The remote data module "QRV00300.rdmAvaliacao": the eleven methods of the evaluation screen.
// Every method checks that each company-code argument is one of the logged-in operator's companies
// (403 otherwise, nothing read or written) and answers a result variant; refusals of bad input are
// {"ok":false,"error":...} with a text for the user.
class RdmAvaliacao {
public:
    static constexpr const char* kObjectName = "QRV00300.rdmAvaliacao";

    // lists: how the long candidate lists are read in parts (SQLite).
    explicit RdmAvaliacao(ConnectionPool& pool, std::chrono::seconds keyRetention = std::chrono::hours(24),
                          std::int64_t maxKeysPerOperator = 10000, ParallelList::Options lists = {});
    void registerIn(rpc::Dispatcher& dispatcher);

    using Params = std::vector<core::Value>;
    rpc::Result GetCandidato(rpc::CallContext& ctx, const Params& p);
    rpc::Result GetTeste(rpc::CallContext& ctx, const Params& p);
    rpc::Result GetAvaliacao(rpc::CallContext& ctx, const Params& p);
    rpc::Result GetSituCand(rpc::CallContext& ctx, const Params& p);
    rpc::Result GetAuxFiltro(rpc::CallContext& ctx, const Params& p);
    rpc::Result GetVdDtTeste(rpc::CallContext& ctx, const Params& p);
    rpc::Result GetVdDtAval(rpc::CallContext& ctx, const Params& p);
    rpc::Result SetTestCand(rpc::CallContext& ctx, const Params& p);
    rpc::Result SetAvaliacao(rpc::CallContext& ctx, const Params& p);
    rpc::Result SetSituCand(rpc::CallContext& ctx, const Params& p);
    rpc::Result SetDelAval(rpc::CallContext& ctx, const Params& p);

    const ParallelList& lists() const { return m_parallel; }

private:
    ConnectionPool& m_pool;
    IdempotencyStore m_once; // the write methods run through it
    ParallelList m_parallel;
};

} // namespace qrv::server
