#pragma once
#include <atomic>
#include <cstddef>

namespace qrv::server {

// The memory of the calls in flight, across every connection: their bodies, the parsing of them and
// the answers built, until each answer is sent. What does not fit is refused, never waited for.
class MemoryBudget {
public:
    explicit MemoryBudget(std::size_t limit) : m_limit(limit) {}
    bool take(std::size_t bytes);
    void give(std::size_t bytes) { m_used.fetch_sub(bytes); }
    std::size_t used() const { return m_used.load(); }
    std::size_t available() const
    {
        const std::size_t used = m_used.load();
        return used < m_limit ? m_limit - used : 0;
    }

private:
    std::size_t m_limit;
    std::atomic<std::size_t> m_used{0};
};

} // namespace qrv::server
