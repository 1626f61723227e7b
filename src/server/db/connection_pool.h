#pragma once
#include "server/db/db.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace qrv::server {

// One database connection per worker thread, opened on the thread's first call and kept for the
// thread's life (prepared statements live with it).
class ConnectionPool {
public:
    explicit ConnectionPool(std::string url);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    DbConnection& local();
    const std::string& url() const { return m_url; }
    // Connections opened so far (each kept by its thread), and attempts that failed.
    std::uint64_t opened() const { return m_opened.load(std::memory_order_relaxed); }
    std::uint64_t openFailures() const { return m_openFailures.load(std::memory_order_relaxed); }

private:
    std::string m_url;
    unsigned long long m_id;
    std::atomic<std::uint64_t> m_opened{0}, m_openFailures{0};
};

} // namespace qrv::server
