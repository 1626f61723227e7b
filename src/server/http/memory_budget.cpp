/*
 * Reserves bytes against one atomic counter; a lost exchange reloads it and tests the limit again.
 */
#include "server/http/memory_budget.h"

namespace qrv::server {

bool MemoryBudget::take(std::size_t bytes)
{
    std::size_t used = m_used.load();
    do {
        if (used + bytes > m_limit)
            return false;
    } while (!m_used.compare_exchange_weak(used, used + bytes));
    return true;
}

} // namespace qrv::server
