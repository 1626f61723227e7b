#pragma once
#include "rpc/result.h"
#include "server/auth/auth_service.h"
#include "server/auth/device_tokens.h"
#include "server/auth/login_pool.h"
#include "server/auth/login_throttle.h"

#include <any>
#include <chrono>
#include <functional>
#include <string_view>

namespace qrv::rpc {
class Dispatcher;
struct CallContext;
} // namespace qrv::rpc

namespace qrv::server {

class ConnectionPool;
class ServerEvents;

// The server object "Auth": the Login method, the check of every other call's token, and the
// login's threads of its own (its password hashing is slow on purpose).
class AuthRpc {
public:
    struct Options {
        std::chrono::seconds tokenLifetime = std::chrono::hours(12);
        std::chrono::milliseconds cacheFor = std::chrono::seconds(5);
        unsigned threads = 2;
        int freeFailures = 5; // an operator's failures in a row before each attempt waits (4x per address)
        ServerEvents* events = nullptr; // told of failed and throttled logins
    };
    static constexpr const char* kObjectName = "Auth";

    // refuseIfStoreGone throws core::Error when the store can no longer be trusted.
    AuthRpc(ConnectionPool& pool, Options options, std::function<void()> refuseIfStoreGone);

    // Auth.Login, and the token check the dispatcher runs before every logged-in method.
    void registerIn(rpc::Dispatcher& d);
    // The session behind a token, for the HTTP layer to refuse a call from its headers: throws
    // rpc::RpcError; empty when the database cannot tell now.
    std::any checkToken(std::string_view token);
    bool runAside(std::function<void()> job) { return m_logins.submit(std::move(job)); }
    std::size_t loginsQueued() { return m_logins.queued(); }

private:
    rpc::Result login(rpc::CallContext& ctx, const QString& operatorCode, const QString& password,
                      const QString& device);
    void authenticate(rpc::CallContext& ctx);

    ConnectionPool& m_pool;
    std::function<void()> m_refuseIfStoreGone;
    ServerEvents* m_events;
    AuthService m_auth;
    DeviceTokens m_devices;
    LoginThrottle m_throttle;
    LoginPool m_logins;
};

} // namespace qrv::server
