#include "framework/connection/responsive_call.h"

#include "core/brief_watch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace qrv::fw {

namespace {

// How long the UI thread sleeps at a time while work runs: timers and paints that come up meanwhile
// wait at most this long.
constexpr std::chrono::milliseconds kSlice{4};
// A short call (a detail list on loopback) ends in a fraction of a millisecond, and the next one of
// a move follows as soon: both threads watch briefly before they sleep (core::watchBriefly), which
// spares a wake-up each way.

// One long-lived worker: a call hands over its work and the UI thread waits for it.
class Worker {
public:
    ~Worker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_workReady.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // The worker is idle (the caller waited for it).
    void start(const std::function<void()>* work, std::exception_ptr* error)
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { loop(); });
        m_work = work;
        m_error = error;
        m_busy.store(true, std::memory_order_release);
        m_workReady.notify_one();
    }

    // The same for work nobody waits for: the worker keeps it, and what it throws is dropped
    // (background work reports its own outcome). Behind background work still running it queues,
    // and the worker runs it as soon as that ends, without sleeping in between.
    void startOwned(std::function<void()> work)
    {
        std::lock_guard lock(m_mutex);
        if (m_work) {
            m_queue.push_back(std::move(work));
            return;
        }
        m_owned = std::move(work);
        m_ownedError = nullptr;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { loop(); });
        m_work = &m_owned;
        m_error = &m_ownedError;
        m_busy.store(true, std::memory_order_release);
        m_workReady.notify_one();
    }

    // True when the work handed over has finished, waiting at most timeout for it.
    bool waitDone(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_workDone.wait_for(lock, timeout, [this] { return m_work == nullptr; });
    }

    // True when done() holds, checked after each piece of work, waiting at most timeout for it.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_workDone.wait_for(lock, timeout, done);
    }

    // The same, watching without sleeping for a short while.
    bool watchDone()
    {
        return core::watchBriefly([this] { return !m_busy.load(std::memory_order_acquire); });
    }

    void waitIdle()
    {
        std::unique_lock lock(m_mutex);
        m_workDone.wait(lock, [this] { return m_work == nullptr; });
    }

private:
    void loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (!m_quit && !m_work) {
                lock.unlock();
                core::watchBriefly([this] { return m_busy.load(std::memory_order_acquire); });
                lock.lock();
            }
            m_workReady.wait(lock, [this] { return m_quit || m_work; });
            if (m_quit)
                return;
            const std::function<void()>* work = m_work;
            std::exception_ptr* error = m_error;
            lock.unlock();
            try {
                (*work)();
            } catch (...) {
                *error = std::current_exception();
            }
            lock.lock();
            if (work == &m_owned)
                m_owned = nullptr; // what it holds goes before anyone sees the worker idle
            if (!m_queue.empty()) {
                m_owned = std::move(m_queue.front());
                m_queue.pop_front();
                m_ownedError = nullptr;
                m_work = &m_owned;
                m_error = &m_ownedError;
                m_workDone.notify_all(); // whoever waits for the piece that ended
                continue;
            }
            m_work = nullptr;
            m_busy.store(false, std::memory_order_release);
            m_workDone.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_workReady;
    std::condition_variable m_workDone;
    std::thread m_thread;
    const std::function<void()>* m_work = nullptr;
    std::function<void()> m_owned;             // background work, while it runs
    std::deque<std::function<void()>> m_queue; // background work handed over behind it
    std::exception_ptr m_ownedError;
    std::exception_ptr* m_error = nullptr;
    std::atomic<bool> m_busy{false}; // work handed over and not finished; read without the lock
    bool m_quit = false;
};

Worker& worker()
{
    static Worker w;
    return w;
}

bool g_inFlight = false;

// The UI thread's wait for the worker: watched briefly, then slept on in slices between which
// timers and paints run.
void waitPainting(Worker& w)
{
    if (!w.watchDone()) {
        while (!w.waitDone(kSlice))
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

bool onUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

void runResponsive(const std::function<void()>& work)
{
    if (!onUiThread()) {
        work();
        return;
    }
    if (g_inFlight) {
        // Re-entered from an event processed while waiting: finish the outer work first, then
        // run this one here without processing anything else.
        worker().waitIdle();
        work();
        return;
    }
    g_inFlight = true;
    std::exception_ptr error;
    Worker& w = worker();
    waitPainting(w); // background work handed over earlier ends first
    w.start(&work, &error);
    // What is pending runs at once (a move's repaint is drawn while the server works); then the
    // thread sleeps on the worker's signal, not in the event loop: a wake-up through the event
    // dispatcher cost more than a short call itself. Timers and paints come up between sleeps.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    waitPainting(w);
    g_inFlight = false;
    if (error)
        std::rethrow_exception(error);
}

void runInBackground(std::function<void()> work)
{
    if (!onUiThread() || g_inFlight) {
        if (g_inFlight)
            worker().waitIdle();
        work();
        return;
    }
    worker().startOwned(std::move(work));
}

void waitForBackground(const std::function<bool()>& done)
{
    Worker& w = worker();
    if (!onUiThread() || g_inFlight) {
        while (!w.waitFor(done, kSlice)) {
        }
        return;
    }
    g_inFlight = true;
    if (!core::watchBriefly(done)) {
        while (!w.waitFor(done, kSlice))
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    g_inFlight = false;
}

void waitForBackground()
{
    if (!onUiThread()) {
        // Another thread never hands work over; it only needs the worker idle.
        worker().waitIdle();
        return;
    }
    if (g_inFlight) {
        worker().waitIdle();
        return;
    }
    g_inFlight = true;
    waitPainting(worker());
    g_inFlight = false;
}

} // namespace qrv::fw
