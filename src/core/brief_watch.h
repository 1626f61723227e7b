#pragma once
#include "core_export.h"

#include <chrono>

// A thread that sleeps on a wait of a fraction of a millisecond pays for its wake-up more than for
// the wait: an idle core (a halted virtual CPU above all) takes tens of microseconds to run again.
// Short waits on another thread, a socket or the database are therefore watched for a while first,
// and slept on only when they last longer. Watching takes a core, so only a few threads watch at
// once (a quarter of the cores, two at least), and none where there are fewer than four cores.
namespace qrv::core {

// How long a wait is watched before the thread sleeps.
inline constexpr std::chrono::microseconds kBriefWatch{200};

class QRV_CORE_EXPORT BriefWatch {
public:
    // Takes one of the watching places, if one is free.
    BriefWatch();
    ~BriefWatch();
    BriefWatch(const BriefWatch&) = delete;
    BriefWatch& operator=(const BriefWatch&) = delete;

    // Whether this thread may watch; when not, the caller just waits.
    bool granted() const { return m_granted; }

private:
    bool m_granted;
};

inline void pauseBriefly()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Checks ready() over and over, for kBriefWatch at most; true as soon as it holds. Without a
// watching place it is checked once.
template <class Ready> bool watchBriefly(Ready ready)
{
    const BriefWatch place;
    if (!place.granted())
        return ready();
    const auto until = std::chrono::steady_clock::now() + kBriefWatch;
    for (;;) {
        if (ready())
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return ready();
        // About a microsecond between checks: a check may be a system call, and the core it spins
        // on may be shared with the thread it waits for.
        for (int i = 0; i < 32; ++i)
            pauseBriefly();
    }
}

// Watches a socket until it has something to read (or is closed or failed); true when it has.
QRV_CORE_EXPORT bool watchForInput(int fd);

} // namespace qrv::core
