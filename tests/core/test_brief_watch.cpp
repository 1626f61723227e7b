#include "core/brief_watch.h"

#include <QTest>
#include <algorithm>
#include <atomic>
#include <sched.h>
#include <thread>
#include <vector>

using namespace qrv::core;

// Watching places are taken once per process: this test also runs with QRV_BRIEF_WATCH=0.
class TestBriefWatch : public QObject {
    Q_OBJECT
private slots:
    void seesWhatAnotherThreadMakesReady();
    void givesUpOnWhatNeverComes();
    void fewThreadsWatchAtOnce();
};

namespace {

bool watchingOff()
{
    return qEnvironmentVariable("QRV_BRIEF_WATCH") == QLatin1String("0");
}

unsigned expectedPlaces()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const unsigned cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    return watchingOff() || cores < 4 ? 0 : std::max(2u, cores / 4);
}

} // namespace

void TestBriefWatch::seesWhatAnotherThreadMakesReady()
{
    // Ready before the call, and made ready while the caller watches: both are seen as ready,
    // with or without a watching place (the caller then waits on its own, as it would anyway).
    std::atomic<bool> ready{true};
    QVERIFY(watchBriefly([&] { return ready.load(); }));

    ready = false;
    std::atomic<bool> watching{false};
    std::thread setter([&] {
        while (!watching.load())
            std::this_thread::yield();
        ready = true;
    });
    bool seen = false;
    while (!seen)
        seen = watchBriefly([&] {
            watching = true;
            return ready.load();
        });
    setter.join();
    QVERIFY(seen);
}

void TestBriefWatch::givesUpOnWhatNeverComes()
{
    int checks = 0;
    QVERIFY(!watchBriefly([&] {
        ++checks;
        return false;
    }));
    if (expectedPlaces() == 0)
        QCOMPARE(checks, 1);
    else
        QVERIFY(checks > 1);
}

void TestBriefWatch::fewThreadsWatchAtOnce()
{
    const unsigned places = expectedPlaces();
    std::vector<std::unique_ptr<BriefWatch>> held;
    for (unsigned i = 0; i < places + 3; ++i)
        held.push_back(std::make_unique<BriefWatch>());
    unsigned granted = 0;
    for (const auto& w : held)
        granted += w->granted() ? 1 : 0;
    QCOMPARE(granted, places);
    QVERIFY(!held.back()->granted());

    // A place given back is taken by the next one who asks.
    held.front().reset();
    held.erase(held.begin());
    if (places > 0)
        QVERIFY(BriefWatch().granted());
    held.clear();
    QCOMPARE(BriefWatch().granted(), places > 0);
}

QTEST_GUILESS_MAIN(TestBriefWatch)
#include "test_brief_watch.moc"
