#pragma once
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qrv::server {

// Failed logins counted per operator code and per peer address. After `freeFailures` failures in
// a row for an operator (`freePeerFailures` from one address, which may be an office's shared
// one), each further attempt must wait: 1 s, doubling on every further failure, up to `maxDelay`. A
// successful login clears both counts. Entries left alone for a while are dropped, so the table stays
// bounded.
class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    explicit LoginThrottle(int freeFailures = 5, int freePeerFailures = 20,
                           std::chrono::seconds maxDelay = std::chrono::seconds(60));

    // How long the attempt must still wait (zero: it may go on).
    std::chrono::milliseconds waitFor(const std::string& operatorCode, const std::string& peer,
                                      Clock::time_point now = Clock::now());
    void failed(const std::string& operatorCode, const std::string& peer,
                Clock::time_point now = Clock::now());
    void succeeded(const std::string& operatorCode, const std::string& peer);

private:
    struct Entry {
        int failures = 0;
        Clock::time_point blockedUntil;
        Clock::time_point lastFailure;
    };
    void count(std::unordered_map<std::string, Entry>& table, const std::string& key, int free,
               Clock::time_point now);
    std::chrono::milliseconds remaining(const std::unordered_map<std::string, Entry>& table,
                                        const std::string& key, Clock::time_point now) const;
    void prune(std::unordered_map<std::string, Entry>& table, Clock::time_point now);

    int m_free, m_freePeer;
    std::chrono::seconds m_maxDelay;
    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_byOperator, m_byPeer;
};

} // namespace qrv::server
