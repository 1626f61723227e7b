#pragma once
#include "core_export.h"

#include <atomic>
#include <chrono>
#include <optional>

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

namespace detail {

// With a watching place held: checks ready() over and over, for kBriefWatch at most; how long it
// took to hold, or nothing when it did not.
template <class Ready> std::optional<std::chrono::nanoseconds> watchHolding(Ready& ready)
{
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + kBriefWatch;
    for (;;) {
        if (ready())
            return std::chrono::steady_clock::now() - start;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) {
            if (ready())
                return now - start;
            return std::nullopt;
        }
        // About a microsecond between checks: a check may be a system call, and the core it spins
        // on may be shared with the thread it waits for.
        for (int i = 0; i < 32; ++i)
            pauseBriefly();
    }
}

} // namespace detail

// Checks ready() over and over, for kBriefWatch at most; true as soon as it holds. Without a
// watching place it is checked once.
template <class Ready> bool watchBriefly(Ready ready)
{
    const BriefWatch place;
    if (!place.granted())
        return ready();
    return detail::watchHolding(ready).has_value();
}

// What one kind of wait has found lately (the answers of one database connection, say), so that it
// is watched only while its answers come soon. Where they come late (a busy database, a loaded
// machine) a watching thread holds a core that the answer itself needs, and a watch that runs out
// is a core spent for nothing: such a wait is mostly slept on, and watched now and then to notice
// when answers come soon again. One that has not waited for a while starts afresh, watching.
// Kept by one thread (one connection) at a time.
class QRV_CORE_EXPORT WatchPace {
public:
    // Whether the next wait is watched.
    bool watchNext();
    // A watched wait's outcome: its answer came after `took`, or not within the watch.
    void answered(std::chrono::nanoseconds took);
    void missed();

private:
    void record(double late);

    // A moving share of the watched waits that came late: a missed watch counts whole, an answer
    // seen after half the watch counts half (most of a watch spent for it).
    double m_late = 0;
    // When the last wait began.
    std::chrono::steady_clock::time_point m_last{};
    unsigned m_skipped = 0;
};

// The threads waiting for one kind of answer right now (statements awaiting the database, say).
// Where as many wait as may watch at once, the answer is busy with the others' work, and a watch
// for it would only take a core from them: a crowded wait is slept on.
class QRV_CORE_EXPORT WaitCrowd {
public:
    // One waiting thread, from before it asks until it has its answer.
    class QRV_CORE_EXPORT Member {
    public:
        explicit Member(WaitCrowd& crowd);
        ~Member();
        Member(const Member&) = delete;
        Member& operator=(const Member&) = delete;

        // Whether as many others were waiting already as may watch at once.
        bool crowded() const { return m_crowded; }

    private:
        WaitCrowd& m_crowd;
        bool m_crowded;
    };

private:
    std::atomic<unsigned> m_waiting{0};
};

// watchBriefly, as often and as long as `pace` finds it worth it; otherwise ready() is checked once.
template <class Ready> bool watchBriefly(WatchPace& pace, Ready ready)
{
    if (!pace.watchNext())
        return ready();
    const BriefWatch place;
    if (!place.granted())
        return ready();
    const auto took = detail::watchHolding(ready);
    if (took)
        pace.answered(*took);
    else
        pace.missed();
    return took.has_value();
}

// Watches a socket until it has something to read (or is closed or failed); true when it has.
QRV_CORE_EXPORT bool watchForInput(int fd);

} // namespace qrv::core
