#include "server/auth/login_throttle.h"

#include <algorithm>

namespace qrv::server {
namespace {

constexpr std::size_t kMaxEntries = 100000;
// Failures older than this are forgotten.
constexpr auto kForgetAfter = std::chrono::minutes(15);

} // namespace

LoginThrottle::LoginThrottle(int freeFailures, int freePeerFailures, std::chrono::seconds maxDelay)
    : m_free(freeFailures), m_freePeer(freePeerFailures), m_maxDelay(maxDelay)
{
}

std::chrono::milliseconds LoginThrottle::remaining(const std::unordered_map<std::string, Entry>& table,
                                                   const std::string& key, Clock::time_point now) const
{
    const auto it = table.find(key);
    if (it == table.end() || it->second.blockedUntil <= now)
        return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(it->second.blockedUntil - now);
}

std::chrono::milliseconds LoginThrottle::waitFor(const std::string& operatorCode, const std::string& peer,
                                                 Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    return std::max(remaining(m_byOperator, operatorCode, now), remaining(m_byPeer, peer, now));
}

void LoginThrottle::count(std::unordered_map<std::string, Entry>& table, const std::string& key, int free,
                          Clock::time_point now)
{
    if (table.size() >= kMaxEntries)
        prune(table, now);
    Entry& e = table[key];
    if (e.failures > 0 && now - e.lastFailure > kForgetAfter)
        e.failures = 0;
    ++e.failures;
    e.lastFailure = now;
    const int over = e.failures - free + 1; // the attempt after the free ones waits already
    if (over <= 0)
        return;
    const auto delay = std::min<std::chrono::milliseconds>(
        std::chrono::seconds(1) * (1LL << std::min(over - 1, 20)), m_maxDelay);
    e.blockedUntil = now + delay;
}

void LoginThrottle::prune(std::unordered_map<std::string, Entry>& table, Clock::time_point now)
{
    std::erase_if(table, [&](const auto& item) { return now - item.second.lastFailure > kForgetAfter; });
    if (table.size() >= kMaxEntries)
        table.clear(); // a flood of distinct keys: forgetting beats growing without bound
}

void LoginThrottle::failed(const std::string& operatorCode, const std::string& peer, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    count(m_byOperator, operatorCode, m_free, now);
    count(m_byPeer, peer, m_freePeer, now);
}

void LoginThrottle::succeeded(const std::string& operatorCode, const std::string& peer)
{
    std::lock_guard lock(m_mutex);
    m_byOperator.erase(operatorCode);
    m_byPeer.erase(peer);
}

} // namespace qrv::server
