#include "build_load.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qrv::bench {
namespace {

// The children of a threaded process may only make system calls: no allocation, no locks.

std::int64_t nowNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::uint64_t nextRandom(std::uint64_t& s)
{
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
}

// Dies with the process that forked it, even when that one is killed.
void dieWithParent(pid_t parent)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(0);
}

// One compile: memory taken and touched page by page (page faults, as a compiler's heap grows),
// then worked over at random (cache misses) until its time is up.
[[noreturn]] void compileOnce(std::uint64_t seed, pid_t job)
{
    dieWithParent(job);
    const std::size_t mb = 32 + nextRandom(seed) % 129;
    const std::int64_t until = nowNs() + std::int64_t(30 + nextRandom(seed) % 271) * 1000000;
    const std::size_t size = mb << 20;
    void* mem = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED)
        ::_exit(1);
    auto* words = static_cast<std::uint64_t*>(mem);
    const std::size_t n = size / sizeof(std::uint64_t);
    for (std::size_t i = 0; i < n; i += 4096 / sizeof(std::uint64_t))
        words[i] = i;
    std::uint64_t sum = 0;
    while (nowNs() < until)
        for (int i = 0; i < 4096; ++i) {
            std::uint64_t& w = words[nextRandom(seed) % n];
            w = w * 31 + sum;
            sum += w;
        }
    ::munmap(mem, size);
    ::_exit(static_cast<int>(sum & 1));
}

[[noreturn]] void runJob(std::uint64_t seed, std::int64_t until, pid_t bench)
{
    dieWithParent(bench);
    const pid_t self = ::getpid();
    while (nowNs() < until) {
        const pid_t compile = ::fork();
        if (compile == 0)
            compileOnce(nextRandom(seed), self);
        if (compile < 0)
            ::_exit(1);
        int status = 0;
        while (::waitpid(compile, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::_exit(0);
}

} // namespace

BuildLikeLoad::BuildLikeLoad(int jobs, std::chrono::seconds limit)
{
    const std::int64_t until = nowNs() + std::int64_t(limit.count()) * 1000000000;
    const pid_t bench = ::getpid();
    for (int i = 0; i < jobs; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0)
            runJob(0x9e3779b97f4a7c15ULL * std::uint64_t(i + 1) ^ std::uint64_t(nowNs()), until, bench);
        if (pid > 0)
            m_jobs.push_back(pid);
    }
}

BuildLikeLoad::~BuildLikeLoad()
{
    for (pid_t pid : m_jobs)
        ::kill(pid, SIGKILL);
    for (pid_t pid : m_jobs) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

int BuildLikeLoad::halfTheCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 2;
    return std::max(1, cores / 2);
}

} // namespace qrv::bench
