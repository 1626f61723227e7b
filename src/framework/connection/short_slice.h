#pragma once
#include "framework/fw_export.h"

#include <chrono>

namespace qrv::fw {

// The time slice the screen's threads of a call ask the scheduler for (Linux 6.12 and later, EEVDF):
// a thread with a shorter slice than the one running on a core may take that core as soon as it
// wakes, instead of waiting for the running one's slice (several milliseconds) to end. That is what
// a move needs beside a build: its threads wake for a fraction of a millisecond at a time. Their
// share of the CPU stays what their nice value gives; any user may ask for it, no privilege needed.
inline constexpr std::chrono::microseconds kShortSlice{100};

// Asks for kShortSlice for the calling thread, once per thread; a thread or process it starts
// later gets the default slice again. Where the kernel has no such request, or QRV_SHORT_SLICE=0
// is set, nothing changes. True when the thread has the short slice.
QRV_FW_EXPORT bool askShortSlice();

} // namespace qrv::fw
