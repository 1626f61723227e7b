#pragma once
#include "call_outcome.h"
#include "core/value.h"
#include "result.h"
#include "rpc_export.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace qrv::rpc {

struct QRV_RPC_EXPORT LoginInfo {
    QString token;
    QString operatorCode;
    QString operatorName;
    QStringList companies;
    // Handed out by the server at a successful login: a later login of this operator from this
    // client presents it, and is not held back by a brake that attacks from elsewhere put on.
    QString device;
};

// Blocking JSON-RPC 2.0 client over HTTP/1.1 keep-alive (TCP_NODELAY). One instance per
// connection; not thread-safe. Every failure of the call itself throws RpcError.
class QRV_RPC_EXPORT RpcClient {
public:
    RpcClient(const QString& host, int port, int timeoutMs = 30000);
    ~RpcClient();
    RpcClient(const RpcClient&) = delete;
    RpcClient& operator=(const RpcClient&) = delete;

    void setToken(const QString& token);
    QString token() const;
    QString host() const;
    int port() const;

    // GET /health; true when the server answers.
    bool ping();
    // POST /rpc/Auth, method Login. A wrong password throws RpcError (401) with the server's text.
    // device: the device token an earlier login of this operator gave this client, if any; it goes
    // as the third Login argument, under the name it came back with.
    LoginInfo login(const QString& operatorCode, const QString& password, const QString& device = {});
    // POST /rpc/<object>, positional params. Returns the method's result.
    Result call(const QString& object, const QString& method, const std::vector<core::Value>& params,
                const CallHeaders& headers = {});
    // The calls in one request (a JSON-RPC 2.0 batch), one round trip; the outcomes in the calls'
    // order. A failure of the request as a whole (transport, an unreadable answer, the batch
    // refused) throws RpcError; a failure of one call is that call's outcome.
    std::vector<CallOutcome> callBatch(const QString& object, const std::vector<Call>& calls,
                                       const CallHeaders& headers = {});

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qrv::rpc
