#pragma once
#include "framework/fw_export.h"

#include <functional>

namespace qrv::fw {

// Runs blocking work (a server call) on a worker thread while the UI thread keeps painting and
// running timers, without processing user input, and returns when the work is done. The work's
// exception is rethrown on the calling thread. Called again while work is in flight (from a timer
// of the outer wait), it waits for that work and runs its own without processing events.
// Without a QCoreApplication the work simply runs on the calling thread.
QRV_FW_EXPORT void runResponsive(const std::function<void()>& work);

} // namespace qrv::fw
