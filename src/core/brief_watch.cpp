#include "brief_watch.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <poll.h>
#include <sched.h>
#include <thread>

namespace qrv::core {
namespace {

// The cores this process may run on (taskset, a container's cpuset), not all the machine has.
unsigned usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

// QRV_BRIEF_WATCH=0 turns watching off (a machine whose cores are all spoken for).
// A quarter of the cores may watch at once, so that watching never starves the work it waits for
// (the database's own processes, the server's other calls); two at least, for the screen's two
// threads of a call (the one that waits for the worker, and the worker waiting for the answer).
unsigned watchingPlaces()
{
    static const unsigned places = [] {
        if (qEnvironmentVariable("QRV_BRIEF_WATCH") == QLatin1String("0"))
            return 0u;
        const unsigned cores = usableCores();
        return cores >= 4 ? std::max(2u, cores / 4) : 0u;
    }();
    return places;
}

std::atomic<unsigned> g_watching{0};

} // namespace

BriefWatch::BriefWatch()
{
    const unsigned places = watchingPlaces();
    unsigned now = g_watching.load(std::memory_order_relaxed);
    do {
        if (now >= places) {
            m_granted = false;
            return;
        }
    } while (!g_watching.compare_exchange_weak(now, now + 1, std::memory_order_relaxed));
    m_granted = true;
}

BriefWatch::~BriefWatch()
{
    if (m_granted)
        g_watching.fetch_sub(1, std::memory_order_relaxed);
}

namespace {

// An answer seen after this much watching came late.
constexpr std::chrono::nanoseconds kLateAfter = kBriefWatch / 2;
// A wait is worth watching while under this share of its watches came late: an odd slow statement
// keeps the watch, a database answering late to every fifth call does not.
constexpr double kWorthWatching = 0.125;
// Of the waits not worth watching, one in this many is watched anyway.
constexpr unsigned kProbeEvery = 32;
// A pace whose last wait is this long ago starts afresh: what it found is out of date.
constexpr std::chrono::milliseconds kForgetAfter{100};

} // namespace

bool WatchPace::watchNext()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - m_last >= kForgetAfter)
        m_late = 0;
    m_last = now;
    if (m_late < kWorthWatching)
        return true;
    if (++m_skipped < kProbeEvery)
        return false;
    m_skipped = 0;
    return true;
}

void WatchPace::answered(std::chrono::nanoseconds took)
{
    record(took > kLateAfter ? 0.5 : 0.0);
}

void WatchPace::missed()
{
    record(1.0);
}

// A mean over the last sixteen or so watches.
void WatchPace::record(double late)
{
    m_late += (late - m_late) / 16;
}

WaitCrowd::Member::Member(WaitCrowd& crowd)
    : m_crowd(crowd), m_crowded(crowd.m_waiting.fetch_add(1, std::memory_order_relaxed) >= watchingPlaces())
{
}

WaitCrowd::Member::~Member()
{
    m_crowd.m_waiting.fetch_sub(1, std::memory_order_relaxed);
}

bool watchForInput(int fd)
{
    return watchBriefly([fd] {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) != 0;
    });
}

} // namespace qrv::core
