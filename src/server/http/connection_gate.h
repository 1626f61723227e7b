#pragma once
#include "server/http/connection_deadlines.h"

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace qrv::server {

// The server's listening socket and the door to the HTTP layer. One thread accepts connections
// and hands each to the HTTP layer once its request line has arrived and looks like HTTP/1.x.
// Before that a connection costs a descriptor and an entry here, never a worker. Refused at once,
// with a short answer and a close:
//   - connections over the limit per peer address, or over the overall limit (503);
//   - a first line that is not an HTTP/1.x request line, e.g. a TLS hello on the plain port (400).
// Connections that do not send their request line before the deadline are closed. The same
// thread sweeps the HTTP layer's connections past their deadlines, waking when the first is due
// (no periodic tick: an idle server's gate sleeps).
// Behind a balancer: a connection from a trusted proxy's address must begin with a PROXY protocol v2
// header, read (and taken off the stream) here; the HTTP layer is handed the client's address from
// it, so every per-address rule applies to the client. The proxy's own connections (its health
// checks: the LOCAL command) count against no client. A PROXY header from any other address, or
// none, or a malformed one from a trusted proxy, is refused with a log line; no such bytes ever
// reach the HTTP layer.
class ConnectionGate {
public:
    struct Limits {
        int perPeer = 256;            // 0: no limit
        int total = 10000;            // connections open at once, waiting here or in the HTTP layer
        bool checkRequestLine = true; // false with TLS: the bytes are not readable here
        std::vector<std::string> trustedProxies; // peerKey() of each; their connections carry PROXY v2
    };
    // Why a connection was refused, for the server's log (called on the gate's thread).
    using Log = std::function<void(const std::string& peer, const char* why)>;
    // Takes the connection (fd, peer); false when it could not (the socket is then closed).
    using HandOff = std::function<bool(int fd, const sockaddr* peer, socklen_t length)>;

    ConnectionGate(Limits limits, ConnectionDeadlines& deadlines, HandOff handOff, Log log = {});
    ~ConnectionGate();
    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;

    void start(int listenFd, std::chrono::milliseconds firstLineDeadline);
    void stop(); // closes the listener and the connections still waiting here
    // The HTTP layer closed a connection it was handed.
    void released(const sockaddr* peer);
    // A new per-peer limit (SIGHUP), for the connections that come from here on.
    void setPerPeer(int perPeer);

    // What the gate let in and turned away so far, and what is open now, for the metrics.
    struct Counts {
        std::uint64_t open = 0, accepted = 0;
        std::uint64_t perPeer = 0, total = 0, badRequest = 0, timeout = 0, handOff = 0; // refused
    };
    Counts counts() const;

    static std::string peerKey(const sockaddr* peer);
    static std::string peerText(const sockaddr* peer);

private:
    using Clock = ConnectionDeadlines::Clock;
    struct Waiting {
        sockaddr_storage peer;
        socklen_t length;
        Clock::time_point deadline;
        bool proxyHeaderDue = false; // from a trusted proxy: its PROXY header comes first
    };

    void loop();
    void acceptAll();
    void inspect(int fd);
    bool readProxyHeader(int fd, Waiting& w);
    void handOff(int fd, const Waiting& w);
    bool isTrustedProxy(const sockaddr* peer) const;
    bool countClient(const sockaddr* peer);
    void refuse(int fd, const sockaddr* peer, const std::string* answer);
    void dropWaiting(int fd);
    bool admit(const sockaddr* peer);
    void forget(const sockaddr* peer);
    void expire(Clock::time_point now, Clock::time_point& next); // lowers next to the earliest ahead

    Limits m_limits;
    ConnectionDeadlines& m_deadlines;
    HandOff m_handOff;
    Log m_log;
    int m_listen = -1, m_epoll = -1, m_wake = -1;
    std::chrono::milliseconds m_firstLine{30000};
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
    std::unordered_map<int, Waiting> m_waiting; // the gate thread's only
    mutable std::mutex m_countMutex;
    std::unordered_map<std::string, int> m_perPeer;
    int m_total = 0;
    std::atomic<std::uint64_t> m_accepted{0}, m_refusedPerPeer{0}, m_refusedTotal{0}, m_refusedBad{0},
        m_refusedTimeout{0}, m_refusedHandOff{0};
};

} // namespace qrv::server
