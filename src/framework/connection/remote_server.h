#pragma once
#include "framework/fw_export.h"

#include "core/value.h"
#include "rpc/call_outcome.h"
#include "rpc/result.h"

#include <QString>
#include <vector>

namespace qrv::fw {

class TNetConnection;

// The late-bound interface of a connection's remote data module: methods are called by name with
// positional values. Obtained from TNetConnection::AppServer().
class QRV_FW_EXPORT RemoteServer {
public:
    explicit RemoteServer(TNetConnection& connection) : m_connection(connection) {}

    // Calls the method on the connection's ServerName. A failure of the call itself (no
    // connection, transport, protocol, access) throws core::Error (rpc::RpcError) with a text for
    // the user; the method's own answer, also a refusal, comes back as the Result.
    rpc::Result call(const QString& method, const std::vector<core::Value>& params = {});
    // Several methods in one round trip; each outcome is what the call alone would have given
    // or thrown (CallOutcome::take).
    std::vector<rpc::CallOutcome> callBatch(const std::vector<rpc::Call>& calls);

private:
    TNetConnection& m_connection;
};

} // namespace qrv::fw
