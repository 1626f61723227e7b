/*
 * Counts what one request drew from the shared budget, to return exactly that.
 */
#include "server/http/request_memory.h"

namespace qrv::server {

RequestMemory::~RequestMemory()
{
    m_budget.give(m_taken);
}

bool RequestMemory::take(std::size_t bytes)
{
    if (!m_budget.take(bytes))
        return false;
    m_taken += bytes;
    return true;
}

bool RequestMemory::fits(std::size_t bytes) const
{
    return m_budget.available() >= bytes;
}

void RequestMemory::giveAll()
{
    m_budget.give(m_taken);
    // Zeroed so the destructor gives nothing back twice.
    m_taken = 0;
}

} // namespace qrv::server
