#include "server/memory_policy.h"

#include <malloc.h>

namespace qrv::server {

void MemoryPolicy::giveLargeBlocksBack()
{
    // A fixed threshold also stops glibc from raising it after each large free (its default), which
    // is what lets large answers pile up in the heaps.
    mallopt(M_MMAP_THRESHOLD, kLargeBlock);
    // The freed top of a heap goes back too once it passes this.
    mallopt(M_TRIM_THRESHOLD, 2 * kLargeBlock);
}

} // namespace qrv::server
