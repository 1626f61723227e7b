#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qrv::server {

// A few threads of their own for logins, whose password hashing is slow and memory-hungry on
// purpose: a flood of logins waits here and never occupies the threads that serve other calls.
// The queue is bounded; a job that does not fit is refused at once.
class LoginPool {
public:
    LoginPool(unsigned threads, std::size_t maxQueued);
    ~LoginPool(); // runs what was queued, then ends the threads
    LoginPool(const LoginPool&) = delete;
    LoginPool& operator=(const LoginPool&) = delete;

    bool submit(std::function<void()> job); // false: the queue is full
    std::size_t queued();                   // jobs waiting for a thread

private:
    void work();

    std::size_t m_max;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_quit = false;
    std::vector<std::thread> m_threads;
};

} // namespace qrv::server
