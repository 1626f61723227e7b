#pragma once
#include <cstdint>

namespace qrv::server {

// This process's memory and descriptors as the kernel reports them (/proc/self), read when the
// metrics are written.
struct ProcessStats {
    std::uint64_t residentBytes = 0;
    std::uint64_t virtualBytes = 0;
    std::uint64_t openDescriptors = 0;
    std::uint64_t maxDescriptors = 0;
    double startTimeSeconds = 0; // since the epoch

    static ProcessStats read();
};

} // namespace qrv::server
