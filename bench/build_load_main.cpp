// build_load [jobs] [seconds]: the load of BM_MoveCandidateBesideLoad on its own, to run a build
// that has no such row (the build before a change) beside the same load:
//   taskset -c 9-14 build_load 3 60 & taskset -c 9-14 bench_screen --benchmark_filter=BM_MoveCandidate/1
// jobs defaults to half the cores it may use, seconds to 60; it stops by itself, or on a signal.
#include "build_load.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    const int jobs = argc > 1 ? std::atoi(argv[1]) : qrv::bench::BuildLikeLoad::halfTheCores();
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    if (jobs < 1 || seconds < 1 || seconds > 3600) {
        std::fprintf(stderr, "usage: build_load [jobs >= 1] [seconds 1..3600]\n");
        return 2;
    }
    // SIGTERM and SIGINT end the wait below; the load's destructor then stops its jobs.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    qrv::bench::BuildLikeLoad load(jobs, std::chrono::seconds(seconds));
    const timespec limit{seconds, 0};
    sigtimedwait(&stop, nullptr, &limit);
    return 0;
}
