#include "server/metrics/process_stats.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace qrv::server {
namespace {

// Pages of the whole address space and resident (the first two fields of /proc/self/statm).
void readMemory(ProcessStats& s)
{
    std::FILE* f = std::fopen("/proc/self/statm", "re");
    if (!f)
        return;
    unsigned long long size = 0, resident = 0;
    if (std::fscanf(f, "%llu %llu", &size, &resident) == 2) {
        const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
        s.virtualBytes = size * page;
        s.residentBytes = resident * page;
    }
    std::fclose(f);
}

void readDescriptors(ProcessStats& s)
{
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        std::uint64_t n = 0;
        while (const dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.')
                ++n;
        ::closedir(dir);
        s.openDescriptors = n > 0 ? n - 1 : 0; // not the one this listing holds
    }
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) == 0)
        s.maxDescriptors = r.rlim_cur;
}

// Boot time (/proc/stat btime) plus the process's start in clock ticks after boot (field 22 of
// /proc/self/stat, counted after the command name, which may hold spaces and parentheses).
void readStartTime(ProcessStats& s)
{
    double boot = 0;
    if (std::FILE* f = std::fopen("/proc/stat", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "btime ", 6) == 0) {
                boot = std::strtod(line + 6, nullptr);
                break;
            }
        std::fclose(f);
    }
    std::FILE* f = std::fopen("/proc/self/stat", "re");
    if (!f)
        return;
    char buffer[1024];
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    buffer[n] = 0;
    const char* p = std::strrchr(buffer, ')');
    if (!p || boot <= 0)
        return;
    // After ") " come field 3 (state) onwards; the start time is field 22.
    ++p;
    for (int field = 2; field < 22 && *p; ++p)
        if (*p == ' ')
            ++field;
    const double ticks = std::strtod(p, nullptr);
    s.startTimeSeconds = boot + ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

} // namespace

ProcessStats ProcessStats::read()
{
    ProcessStats s;
    readMemory(s);
    readDescriptors(s);
    readStartTime(s);
    return s;
}

} // namespace qrv::server
