#include "framework/connection/short_slice.h"

#include <QString>

#include <cstdint>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace qrv::fw {

namespace {

// The kernel's struct sched_attr (include/uapi/linux/sched/types.h); the C library has no wrapper.
struct SchedAttr {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime; // for SCHED_OTHER: the slice asked for, in ns
    std::uint64_t deadline;
    std::uint64_t period;
    std::uint32_t utilMin;
    std::uint32_t utilMax;
};

constexpr std::uint32_t kSchedOther = 0;
constexpr std::uint64_t kResetOnFork = 0x01; // SCHED_FLAG_RESET_ON_FORK

bool wanted()
{
    static const bool on = qEnvironmentVariable("QRV_SHORT_SLICE") != QLatin1String("0");
    return on;
}

bool setShortSlice()
{
#ifdef SYS_sched_setattr
    SchedAttr attr;
    std::memset(&attr, 0, sizeof attr);
    if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0 || attr.policy != kSchedOther)
        return false; // a thread someone made real-time or idle keeps what it was given
    attr.size = sizeof attr;
    attr.flags = kResetOnFork;
    attr.runtime = std::uint64_t(std::chrono::nanoseconds(kShortSlice).count());
    return ::syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
#else
    return false;
#endif
}

} // namespace

bool askShortSlice()
{
    thread_local const bool granted = wanted() && setShortSlice();
    return granted;
}

} // namespace qrv::fw
