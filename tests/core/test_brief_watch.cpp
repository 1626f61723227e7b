#include "core/brief_watch.h"

#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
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
    void paceKeepsWatchingAnswersThatComeSoon();
    void paceMostlySleepsOnAnswersThatComeLate();
    void paceWatchesAgainWhenAnswersComeSoonAgain();
    void paceStartsAfreshAfterAPause();
    void pacedWatchChecksOnceWhenNotWorthIt();
    void aWaitIsCrowdedWhenAsManyWaitAsMayWatch();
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

namespace {

using std::chrono::microseconds;

// How many of the next n waits the pace would watch.
int watchedOf(WatchPace& pace, int n)
{
    int watched = 0;
    for (int i = 0; i < n; ++i)
        watched += pace.watchNext() ? 1 : 0;
    return watched;
}

WatchPace paceOfLateAnswers()
{
    WatchPace pace;
    for (int i = 0; i < 8; ++i) {
        pace.watchNext();
        pace.missed();
    }
    return pace;
}

} // namespace

void TestBriefWatch::paceKeepsWatchingAnswersThatComeSoon()
{
    WatchPace pace;
    for (int i = 0; i < 200; ++i) {
        QVERIFY(pace.watchNext());
        // Now and then one that takes most of a watch, or runs out, is no reason to stop.
        if (i % 40 == 39)
            pace.missed();
        else
            pace.answered(i % 40 == 19 ? microseconds(180) : microseconds(30 + i % 5 * 15));
    }
}

void TestBriefWatch::paceMostlySleepsOnAnswersThatComeLate()
{
    WatchPace pace = paceOfLateAnswers();
    // Still watched now and then, to notice a change: one in 32.
    const int watched = watchedOf(pace, 320);
    QVERIFY2(watched >= 5 && watched <= 20, qPrintable(QString::number(watched)));

    // Answers seen only at the end of each watch count as late too.
    WatchPace slow;
    for (int i = 0; i < 16; ++i) {
        slow.watchNext();
        slow.answered(microseconds(190));
    }
    QVERIFY(watchedOf(slow, 64) < 8);
}

void TestBriefWatch::paceWatchesAgainWhenAnswersComeSoonAgain()
{
    WatchPace pace = paceOfLateAnswers();
    int waits = 0, inARow = 0;
    for (; waits < 5000 && inARow < 64; ++waits) {
        if (pace.watchNext()) {
            ++inARow;
            pace.answered(microseconds(20));
        } else {
            inARow = 0;
        }
    }
    QCOMPARE(inARow, 64);
    QVERIFY2(waits < 1000, qPrintable(QString::number(waits)));
}

void TestBriefWatch::paceStartsAfreshAfterAPause()
{
    WatchPace pace = paceOfLateAnswers();
    QVERIFY(watchedOf(pace, 8) < 8);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    QCOMPARE(watchedOf(pace, 8), 8);
}

void TestBriefWatch::pacedWatchChecksOnceWhenNotWorthIt()
{
    // A fresh pace watches as watchBriefly does; one whose watches ran out checks once, mostly.
    WatchPace pace;
    int checks = 0;
    QVERIFY(!watchBriefly(pace, [&] {
        ++checks;
        return false;
    }));
    if (expectedPlaces() == 0)
        QCOMPARE(checks, 1);
    else
        QVERIFY(checks > 1);
    if (expectedPlaces() == 0)
        return;
    for (int i = 0; i < 8; ++i)
        watchBriefly(pace, [] { return false; });
    int watchedWaits = 0;
    for (int wait = 0; wait < 16; ++wait) {
        checks = 0;
        QVERIFY(!watchBriefly(pace, [&] {
            ++checks;
            return false;
        }));
        watchedWaits += checks > 1 ? 1 : 0;
    }
    QVERIFY2(watchedWaits <= 1, qPrintable(QString::number(watchedWaits)));
}

void TestBriefWatch::aWaitIsCrowdedWhenAsManyWaitAsMayWatch()
{
    const unsigned places = expectedPlaces();
    WaitCrowd crowd, another;
    std::vector<std::unique_ptr<WaitCrowd::Member>> waiting;
    for (unsigned i = 0; i < places + 2; ++i)
        waiting.push_back(std::make_unique<WaitCrowd::Member>(crowd));
    for (unsigned i = 0; i < waiting.size(); ++i)
        QCOMPARE(waiting[i]->crowded(), i >= places);
    // Each crowd counts its own waits.
    QCOMPARE(WaitCrowd::Member(another).crowded(), places == 0);

    // One that has its answer leaves the crowd.
    waiting.resize(places > 0 ? places - 1 : 0);
    QCOMPARE(WaitCrowd::Member(crowd).crowded(), places == 0);
}

QTEST_GUILESS_MAIN(TestBriefWatch)
#include "test_brief_watch.moc"
