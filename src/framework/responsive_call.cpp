#include "responsive_call.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace qrv::fw {

namespace {

// One long-lived worker: a call hands over its work, the UI thread waits for it while painting.
class Worker {
public:
    ~Worker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Starts the work; done is set (and the UI thread woken) when it has finished.
    void start(const std::function<void()>* work, std::exception_ptr* error, std::atomic<bool>* done,
               QAbstractEventDispatcher* wake)
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { loop(); });
        m_work = work;
        m_error = error;
        m_done = done;
        m_wake = wake;
        m_cv.notify_all();
    }

    void waitIdle()
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_work == nullptr; });
    }

private:
    void loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_cv.wait(lock, [this] { return m_quit || m_work; });
            if (m_quit)
                return;
            const std::function<void()>* work = m_work;
            std::exception_ptr* error = m_error;
            std::atomic<bool>* done = m_done;
            QAbstractEventDispatcher* wake = m_wake;
            lock.unlock();
            try {
                (*work)();
            } catch (...) {
                *error = std::current_exception();
            }
            lock.lock();
            m_work = nullptr;
            done->store(true);
            if (wake)
                wake->wakeUp();
            m_cv.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::thread m_thread;
    const std::function<void()>* m_work = nullptr;
    std::exception_ptr* m_error = nullptr;
    std::atomic<bool>* m_done = nullptr;
    QAbstractEventDispatcher* m_wake = nullptr;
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
    std::atomic<bool> done{false};
    worker().start(&work, &error, &done, QAbstractEventDispatcher::instance());
    // A slow heartbeat as well, so a missed wake-up can only delay the return, never stall it.
    QTimer heartbeat;
    heartbeat.start(25);
    while (!done.load())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    g_inFlight = false;
    if (error)
        std::rethrow_exception(error);
}

} // namespace qrv::fw
