#pragma once
#include "framework/connection/remote_server.h"
#include "framework/fw_export.h"

#include "core/value.h"
#include "rpc/call_outcome.h"
#include "rpc/result.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace qrv::rpc {
class RpcClient;
}

namespace qrv::fw {

class PendingBatch;

// A connection to one remote data module of the application server (JSON-RPC over HTTP).
// Settings are read when it connects: BeforeConnect runs first and may set Host and Port.
// The login token is the session's (session.h); the call timeout comes from the settings
// ("server/timeoutMs", default 30000).
//
// When connecting fails: with ThrowException the error is thrown; without it the connection
// stays closed, and the next call tries once more and throws why it could not connect.
// A call answered "unauthorized" (expired token) asks the session's re-login handler and is
// retried once with the new token.
class QRV_FW_EXPORT TNetConnection : public QObject {
    Q_OBJECT
public:
    explicit TNetConnection(QObject* parent = nullptr, const QString& name = {});
    ~TNetConnection() override;

    QString ServerName; // e.g. "QRV00300.rdmAvaliacao"
    QString Host = QStringLiteral("127.0.0.1");
    int Port = 8211;
    bool ThrowException = true;
    std::function<void(TNetConnection& sender)> BeforeConnect;
    std::function<void(TNetConnection& sender)> AfterConnect;
    std::function<void(TNetConnection& sender)> AfterDisconnect;

    void setConnected(bool on);
    bool connected() const;
    // Why the last connect failed ("" when it did not).
    QString lastError() const { return m_lastError; }

    RemoteServer& AppServer() { return m_appServer; }
    // The same as AppServer().call.
    rpc::Result call(const QString& method, const std::vector<core::Value>& params = {});
    // The same as AppServer().callBatch: the calls in one round trip, their outcomes in order. An
    // answer that says the token expired (any call's) asks for the re-login once and sends the
    // whole batch again; a failure of the request as a whole throws as call does.
    std::vector<rpc::CallOutcome> callBatch(const std::vector<rpc::Call>& calls);
    // Sends reads in one round trip on the worker and returns at once, for an answer the screen
    // will want next (PendingBatch says when it may still be shown). Nothing (null) when the
    // connection is closed or a call writes: a write is never sent ahead.
    std::shared_ptr<PendingBatch> prefetchBatch(const std::vector<rpc::Call>& calls);

    // Counts the writes sent through any connection of this process, so that an answer fetched
    // before one is not shown after it.
    static quint64 writeGeneration();

    // The call timeout in use (read from the settings at each connect).
    int timeoutMs() const { return m_timeoutMs; }

private:
    void open(); // throws on failure
    void close();
    rpc::Result callOnce(const QString& method, const std::vector<core::Value>& params);
    std::vector<rpc::CallOutcome> callBatchOnce(const std::vector<rpc::Call>& calls);
    void ensureOpen();
    // Before and after a call that writes (rpc::WriteMethods).
    void noteWrites(const std::vector<rpc::Call>& calls) const;
    // A transport failure, with which call it was added to the client's text.
    [[noreturn]] void rethrowNamed(const rpc::RpcError& e, const QString& method) const;
    QString address() const;

    std::unique_ptr<rpc::RpcClient> m_client;
    RemoteServer m_appServer{*this};
    QString m_lastError;
    bool m_wanted = false; // the screen asked for the connection to be open
    int m_timeoutMs = 30000;
};

} // namespace qrv::fw
