#pragma once

namespace qrv::server {

// How the server process takes memory from the system and gives it back.
class MemoryPolicy {
public:
    // Every block of kLargeBlock bytes or more (a large answer, the request that asked for it, the
    // texts read from it) gets pages of its own that go back to the system when it is freed, instead
    // of staying in a worker thread's heap after the answer is sent. Call before the workers start.
    static void giveLargeBlocksBack();

    static constexpr int kLargeBlock = 256 * 1024;
};

} // namespace qrv::server
