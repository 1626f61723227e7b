#pragma once
#include "server/metrics/metrics_page.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace qrv::server {

class CallMetrics;
class HttpApplication;
class LogSink;
class ServerEvents;

// JSON-RPC over HTTP/1.1 keep-alive: POST /rpc/<object>, GET /health, GET /metrics. Connections come in
// through the gate (ConnectionGate); a request without a valid token is answered from its headers, before its
// body is read; the application's slow objects run aside.
class HttpServer {
public:
    struct Options {
        unsigned threads = 8;
        std::chrono::milliseconds requestDeadline = std::chrono::seconds(30); // headers and body, in full
        std::size_t maxCallMemory = 256u * 1024 * 1024; // the memory budget (MemoryBudget)
        int maxConnectionsPerPeer = 256;                // 0: no limit
        std::string tlsCert, tlsKey;                    // PEM text; both empty: plain HTTP
        // Balancers whose connections start with a PROXY protocol v2 header naming the client
        // (ConnectionGate::peerKey form).
        std::vector<std::string> trustedProxies;
        CallMetrics* calls = nullptr;   // where every answer is counted; null: nowhere
        ServerEvents* events = nullptr; // told of refused metrics reads and database failures
    };

    HttpServer(HttpApplication& app, LogSink& log, Options options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // The HTTP threads, for up to `connections` at once; false when they could not start.
    bool start(int connections);
    // Takes connections from the listening socket from here on.
    void serve(int listenFd);
    void stopAccepting();
    // Draining: /health answers 503 so that balancers move away; calls are served as ever.
    void setDraining(bool on);
    // The gate's limit per client address, changed on a running server.
    void setMaxConnectionsPerPeer(int perPeer);
    // From here on every answer closes its connection: a keep-alive connection ends after the
    // request it carries, never in the middle of one.
    void closeAfterAnswers();
    // Waits until every request that reached a handler has written its answer.
    bool waitIdle(std::chrono::milliseconds timeout) const;
    // Waits until no connection holds a request begun (its request line read) and not answered.
    bool waitNoRequestOpen(std::chrono::milliseconds timeout) const;
    // Closes every connection, idle ones too, and ends the HTTP threads.
    void stop();
    bool isRunning() const;
    // In flight, the body budget and the gate's counts, for the metrics.
    void readings(MetricsPage::Readings& out) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qrv::server
