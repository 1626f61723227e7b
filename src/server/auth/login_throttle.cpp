#include "server/auth/login_throttle.h"

#include <algorithm>

namespace qrv::server {
namespace {

constexpr std::size_t kMaxEntries = 100000;
// Failures older than this are forgotten.
constexpr auto kForgetAfter = std::chrono::minutes(15);

std::string pair(const std::string& a, const std::string& b)
{
    return a + '\n' + b;
}

} // namespace

LoginThrottle::LoginThrottle(int freeFailures, int freePeerFailures, std::chrono::seconds maxDelay)
    : m_free(freeFailures), m_freePeer(freePeerFailures), m_maxDelay(maxDelay)
{
}

std::chrono::milliseconds LoginThrottle::remaining(const Table& table, const std::string& key,
                                                   Clock::time_point now) const
{
    const auto it = table.find(key);
    if (it == table.end() || it->second.blockedUntil <= now)
        return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(it->second.blockedUntil - now);
}

std::chrono::milliseconds LoginThrottle::admit(const Attempt& a, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    if (!a.device.empty()) {
        const std::string key = pair(a.operatorCode, a.device);
        const auto wait = remaining(m_byDevice, key, now);
        count(m_byDevice, key, m_free, now, wait.count() == 0);
        return wait;
    }
    const std::string own = pair(a.operatorCode, a.peer);
    const auto wait = std::max({remaining(m_byOperator, a.operatorCode, now),
                                remaining(m_byPeer, a.peer, now), remaining(m_byOperatorPeer, own, now)});
    const bool goesOn = wait.count() == 0;
    count(m_byPeer, a.peer, m_freePeer, now, goesOn);
    count(m_byOperatorPeer, own, m_free, now, goesOn);
    if (goesOn)
        count(m_byOperator, a.operatorCode, m_free, now, true);
    return wait;
}

void LoginThrottle::count(Table& table, const std::string& key, int free, Clock::time_point now, bool arm)
{
    if (table.size() >= kMaxEntries)
        prune(table, now);
    Entry& e = table[key];
    if (e.failures > 0 && now - e.lastFailure > kForgetAfter)
        e.failures = 0;
    ++e.failures;
    e.lastFailure = now;
    if (!arm)
        return; // counted: the next wait, once this one is over, is that much longer
    const int over = e.failures - free + 1; // the attempt after the free ones waits already
    if (over <= 0)
        return;
    const auto delay = std::min<std::chrono::milliseconds>(
        std::chrono::seconds(1) * (1LL << std::min(over - 1, 20)), m_maxDelay);
    e.blockedUntil = std::max(e.blockedUntil, now + delay);
}

void LoginThrottle::prune(Table& table, Clock::time_point now)
{
    std::erase_if(table, [&](const auto& item) {
        return now - item.second.lastFailure > kForgetAfter && item.second.blockedUntil <= now;
    });
    if (table.size() >= kMaxEntries)
        table.clear(); // a flood of distinct keys: forgetting beats growing without bound
}

void LoginThrottle::succeeded(const Attempt& a)
{
    std::lock_guard lock(m_mutex);
    m_byPeer.erase(a.peer);
    m_byOperatorPeer.erase(pair(a.operatorCode, a.peer));
    if (!a.device.empty())
        m_byDevice.erase(pair(a.operatorCode, a.device));
    else
        m_byOperator.erase(a.operatorCode);
}

} // namespace qrv::server
