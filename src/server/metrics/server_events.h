#pragma once
#include <atomic>
#include <cstdint>

namespace qrv::server {

class Exposition;

// Things that happen beside the calls' own counts: logins that failed or were made to wait, reads
// of the metrics refused for their address, calls refused because the database failed.
class ServerEvents {
public:
    void loginFailed() { m_loginsFailed.fetch_add(1, std::memory_order_relaxed); }
    void loginThrottled() { m_loginsThrottled.fetch_add(1, std::memory_order_relaxed); }
    void metricsRefused() { m_metricsRefused.fetch_add(1, std::memory_order_relaxed); }
    void databaseFailed() { m_databaseFailures.fetch_add(1, std::memory_order_relaxed); }

    void write(Exposition& out) const;

private:
    std::atomic<std::uint64_t> m_loginsFailed{0}, m_loginsThrottled{0}, m_metricsRefused{0},
        m_databaseFailures{0};
};

} // namespace qrv::server
