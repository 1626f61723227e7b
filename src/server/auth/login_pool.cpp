#include "server/auth/login_pool.h"

namespace qrv::server {

LoginPool::LoginPool(unsigned threads, std::size_t maxQueued) : m_max(maxQueued)
{
    for (unsigned i = 0; i < std::max(1u, threads); ++i)
        m_threads.emplace_back([this] { work(); });
}

LoginPool::~LoginPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    for (auto& t : m_threads)
        t.join();
}

bool LoginPool::submit(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_jobs.size() >= m_max)
            return false;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

void LoginPool::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
        if (m_jobs.empty())
            return;
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

std::size_t LoginPool::queued()
{
    std::lock_guard lock(m_mutex);
    return m_jobs.size();
}

} // namespace qrv::server
