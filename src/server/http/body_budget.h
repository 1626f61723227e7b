#pragma once
#include <atomic>
#include <cstddef>

namespace qrv::server {

// The bytes of request bodies held in memory at once, across every connection. A request whose
// body does not fit is refused before its body is read.
class BodyBudget {
public:
    explicit BodyBudget(std::size_t limit) : m_limit(limit) {}
    bool take(std::size_t bytes);
    void give(std::size_t bytes) { m_used.fetch_sub(bytes); }
    std::size_t used() const { return m_used.load(); }

private:
    std::size_t m_limit;
    std::atomic<std::size_t> m_used{0};
};

} // namespace qrv::server
