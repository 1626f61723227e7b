#pragma once
#include <chrono>
#include <sys/types.h>
#include <vector>

namespace qrv::bench {

// A build's load beside a benchmark, on the cores this process may use: `jobs` processes, each
// running one "compile" after another as make -j does (a short-lived child that takes 32 to 160 MB,
// touches it and works over it for 30 to 300 ms, then exits), until the object is destroyed or
// `limit` has passed, whichever comes first. Nothing outlives the object: the destructor kills the
// jobs and waits for them, and a compile dies with its job.
class BuildLikeLoad {
public:
    BuildLikeLoad(int jobs, std::chrono::seconds limit);
    ~BuildLikeLoad();
    BuildLikeLoad(const BuildLikeLoad&) = delete;
    BuildLikeLoad& operator=(const BuildLikeLoad&) = delete;

    // Half the cores this process may run on (taskset), one at least.
    static int halfTheCores();

private:
    std::vector<pid_t> m_jobs;
};

} // namespace qrv::bench
