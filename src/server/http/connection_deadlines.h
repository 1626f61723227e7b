#pragma once
#include <chrono>
#include <mutex>
#include <unordered_map>

namespace qrv::server {

// The overall deadline for receiving a request on a connection the HTTP layer serves: it runs from
// the connection's start, or from the last answer, until the whole request (headers and body) is
// in; bytes trickling in do not extend it. A connection past its deadline is shut down, which the
// HTTP layer sees as the peer closing it.
class ConnectionDeadlines {
public:
    using Clock = std::chrono::steady_clock;
    explicit ConnectionDeadlines(std::chrono::milliseconds limit) : m_limit(limit) {}

    void started(const void* connection, int fd, Clock::time_point now = Clock::now());
    void requestReceived(const void* connection); // no deadline while the call runs
    void answered(const void* connection, Clock::time_point now = Clock::now());
    void closed(const void* connection);
    // Shuts down the connections past their deadline; returns how many. `next`, when given, is
    // lowered to the earliest deadline still ahead.
    int sweep(Clock::time_point now = Clock::now(), Clock::time_point* next = nullptr);
    // Every deadline set from here on lies at least this far ahead of the moment it is set.
    std::chrono::milliseconds limit() const { return m_limit; }

private:
    struct Entry {
        int fd;
        Clock::time_point deadline;
    };
    std::chrono::milliseconds m_limit;
    std::mutex m_mutex;
    std::unordered_map<const void*, Entry> m_entries;
};

} // namespace qrv::server
