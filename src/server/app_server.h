#pragma once
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qrv::server {

struct ServeOptions {
    std::string dbUrl;
    std::string host = "127.0.0.1";
    int port = 8211; // 0: any free port (see AppServer::bind)
    int threads = 0; // 0: one per core, at least 8
    std::string tlsCert, tlsKey;
    bool insecure = false;  // allows a non-loopback address without TLS
    std::string recordFile; // --record: one JSON line per call, params as received (never Auth's)
    std::chrono::seconds tokenLifetime = std::chrono::hours(12);
    std::chrono::milliseconds authCache = std::chrono::seconds(5);      // how long a checked token is trusted
    std::chrono::seconds idempotencyRetention = std::chrono::hours(24); // how long write keys are kept
    std::FILE* log = stderr;  // one JSON line per call; null: no log
    std::string logFile;      // --log: the log goes to this file instead (reopened on SIGHUP)
    std::string metricsAllow; // --metrics-allow: who besides loopback may read /metrics (ADDR[/PREFIX],...)

    // Limits that keep the server up for everyone when clients misbehave.
    int maxConnectionsPerPeer = 256;                                      // 0: no limit
    std::chrono::milliseconds requestDeadline = std::chrono::seconds(30); // headers and body, in full
    // The calls in flight together: bodies, their parsing, the answers until sent. A small server's.
    std::size_t maxCallMemory = 256u * 1024 * 1024;
    std::int64_t maxKeysPerOperator = 10000; // stored Idempotency-Keys per operator; 0: no bound
    unsigned loginThreads = 2;               // password hashing runs on these only
    int freeLoginFailures = 5; // an operator's failures in a row before each attempt waits (4x per address)

    // Behind a balancer: the addresses (IPv4 or IPv6 literals) whose connections begin with a PROXY
    // protocol v2 header naming the client; required from them, refused from anyone else.
    std::vector<std::string> trustedProxies;
    // On SIGTERM, how long /health answers 503 (while calls are served) before the server stops:
    // long enough for a balancer to see it twice and move away.
    std::chrono::milliseconds drainPeriod = std::chrono::seconds(5);
    // The database connections this server holds at most (0: as many as it has threads): the HTTP
    // threads get what the logins' threads and the control thread leave.
    int dbConnections = 0;
};

// qrv-server serve: JSON-RPC 2.0 over HTTP/1.1 keep-alive on a pool of worker threads, each with
// its own database connection. POST /rpc/<object>, GET /health, GET /metrics.
class AppServer {
public:
    explicit AppServer(ServeOptions options);
    ~AppServer();
    AppServer(const AppServer&) = delete;
    AppServer& operator=(const AppServer&) = delete;

    // Checks the options and the database and binds the address. Returns the port (useful with
    // port 0). Throws core::Error with a text for the operator.
    int bind();
    // Serves until stop(); then finishes the calls in flight and returns.
    void run();
    // Stops accepting; safe from any thread. Calls in flight go on; every answer from here on
    // closes its connection, and idle connections are closed once no request is open.
    void stop();
    // The drain before a stop: /health answers 503 for the drain period while calls are served;
    // returns when it is over (or stop() came first).
    void drain();
    // After stop(): waits until every call that reached a handler has written its response. Idle
    // keep-alive connections are not waited for (run() would wait for their timeout).
    bool waitIdle(std::chrono::milliseconds timeout);
    void logEvent(const char* event);
    // Opens the log file again by its path (after rotation); false when it could not.
    bool reopenLog();
    // SIGHUP: takes the settings again from readSettings (the command line over the settings file)
    // and applies, on the running server, those that change without a restart: metrics-allow and
    // max-per-peer. Logs one event line naming what it applied and what changed that waits for a
    // restart. When readSettings throws core::Error, or metrics-allow is no list of addresses,
    // nothing changes and the line says why.
    void reload(const std::function<ServeOptions()>& readSettings);
    int port() const;
    bool isRunning() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qrv::server
