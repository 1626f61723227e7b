#pragma once
#include "rpc/call_context.h"
#include "rpc/dispatcher.h"

#include <any>
#include <functional>
#include <string>
#include <string_view>

namespace qrv::server {

// What the HTTP layer asks of the application behind it: which server objects exist, whether a
// token is good, the call itself and the health of the store. The HTTP layer knows nothing else
// of logins, rights or databases.
class HttpApplication {
public:
    virtual ~HttpApplication() = default;

    virtual bool knowsObject(const QString& object) const = 0;
    // Objects whose calls are slow on purpose (the login's password hashing) run aside, on a pool
    // of their own; false from runAside: that pool is full.
    virtual bool runsAside(const QString& object) const = 0;
    virtual bool runAside(std::function<void()> job) = 0;
    // The caller behind a token, checked from the headers before the body is read: throws
    // rpc::RpcError to refuse the request; an empty value when it cannot tell now (the call
    // checks again).
    virtual std::any checkToken(std::string_view token) = 0;

    struct Answer {
        rpc::Dispatcher::Reply reply;
        std::string cause; // why the store failed, for the log; empty when it did not
    };
    virtual Answer call(const rpc::InboundCall& call) = 0;
    virtual bool healthy() = 0;
    // GET /metrics: whether the peer may read it, and the text.
    virtual bool mayReadMetrics(std::string_view peer) const = 0;
    virtual std::string metricsText() = 0;
};

} // namespace qrv::server
