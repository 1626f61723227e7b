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

// Hands work to the same worker and returns at once (a prefetch: the screen paints meanwhile);
// behind background work still running it queues. A call (runResponsive) waits for all of it first. The
// work owns what it uses and reports its own outcome: what it throws is dropped. Without a
// QCoreApplication, or off the UI thread, it runs at once on the calling thread.
QRV_FW_EXPORT void runInBackground(std::function<void()> work);

// Waits, as runResponsive waits, until work handed over by runInBackground has ended.
QRV_FW_EXPORT void waitForBackground();
// The same until done() holds (checked as each piece of background work ends): one piece among
// several queued.
QRV_FW_EXPORT void waitForBackground(const std::function<bool()>& done);

} // namespace qrv::fw
