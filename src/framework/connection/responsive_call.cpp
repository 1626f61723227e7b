#include "framework/connection/responsive_call.h"

#include "core/brief_watch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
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

    // True when the work handed over has finished, waiting at most timeout for it.
    bool waitDone(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_workDone.wait_for(lock, timeout, [this] { return m_work == nullptr; });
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

} // namespace

void runResponsive(const std::function<void()>& work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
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
    w.start(&work, &error);
    // What is pending runs at once (a move's repaint is drawn while the server works); then the
    // thread sleeps on the worker's signal, not in the event loop: a wake-up through the event
    // dispatcher cost more than a short call itself. Timers and paints come up between sleeps.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (!w.watchDone()) {
        while (!w.waitDone(kSlice))
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    g_inFlight = false;
    if (error)
        std::rethrow_exception(error);
}

} // namespace qrv::fw
