#pragma once
#include "rpc/call_memory.h"
#include "server/http/memory_budget.h"

#include <cstddef>

namespace qrv::server {

// A request's share of the memory budget: its body, the reading of it, the answers built. All it
// took is given back when it goes (its answer is done).
class RequestMemory final : public rpc::CallMemory {
public:
    explicit RequestMemory(MemoryBudget& budget) : m_budget(budget) {}
    ~RequestMemory() override;
    RequestMemory(const RequestMemory&) = delete;
    RequestMemory& operator=(const RequestMemory&) = delete;

    bool take(std::size_t bytes) override;
    bool fits(std::size_t bytes) const override;
    std::size_t taken() const { return m_taken; }
    void giveAll();

private:
    MemoryBudget& m_budget;
    std::size_t m_taken = 0;
};

} // namespace qrv::server
