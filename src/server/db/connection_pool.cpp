#include "server/db/connection_pool.h"

#include <atomic>
#include <memory>
#include <unordered_map>

namespace qrv::server {
namespace {

std::atomic<unsigned long long> g_nextPool{1};

// Keyed by pool id, not address: a new pool at a freed address must not inherit old connections.
std::unordered_map<unsigned long long, std::unique_ptr<DbConnection>>& threadConnections()
{
    thread_local std::unordered_map<unsigned long long, std::unique_ptr<DbConnection>> connections;
    return connections;
}

} // namespace

ConnectionPool::ConnectionPool(std::string url) : m_url(std::move(url)), m_id(g_nextPool++) {}

ConnectionPool::~ConnectionPool()
{
    threadConnections().erase(m_id);
}

DbConnection& ConnectionPool::local()
{
    auto& map = threadConnections();
    auto it = map.find(m_id);
    if (it == map.end()) {
        try {
            it = map.emplace(m_id, openDatabase(m_url, OpenMode::ExistingOnly)).first;
        } catch (...) {
            m_openFailures.fetch_add(1, std::memory_order_relaxed);
            throw;
        }
        m_opened.fetch_add(1, std::memory_order_relaxed);
    }
    return *it->second;
}

} // namespace qrv::server
