#include "brief_watch.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <thread>

namespace qrv::core {
namespace {

// QRV_BRIEF_WATCH=0 turns watching off (a machine whose cores are all spoken for).
// A quarter of the cores may watch at once, so that watching never starves the work it waits for
// (the database's own processes, the server's other calls); two at least, for the screen's two
// threads of a call (the one that waits for the worker, and the worker waiting for the answer).
unsigned watchingPlaces()
{
    static const unsigned places = [] {
        if (qEnvironmentVariable("QRV_BRIEF_WATCH") == QLatin1String("0"))
            return 0u;
        const unsigned cores = std::thread::hardware_concurrency();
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

} // namespace qrv::core
