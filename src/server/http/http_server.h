#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace qrv::server {

class HttpApplication;
class LogSink;

// JSON-RPC over HTTP/1.1 keep-alive: POST /rpc/<object>, GET /health. Connections come in through
// the gate (ConnectionGate); a request without a valid token is answered from its headers, before
// its body is read; the application's slow objects run aside.
class HttpServer {
public:
    struct Options {
        unsigned threads = 8;
        std::chrono::milliseconds requestDeadline = std::chrono::seconds(30); // headers and body, in full
        std::size_t maxBodyBytesInFlight = 512u * 1024 * 1024;
        int maxConnectionsPerPeer = 256; // 0: no limit
        std::string tlsCert, tlsKey;     // PEM text; both empty: plain HTTP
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
    // Waits until every request that reached a handler has written its answer.
    bool waitIdle(std::chrono::milliseconds timeout) const;
    // Closes every connection, idle ones too, and ends the HTTP threads.
    void stop();
    bool isRunning() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qrv::server
