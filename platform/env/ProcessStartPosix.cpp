#include "platform/env/ProcessStart.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/env/ProcStat.h"

namespace {

std::int64_t Nanoseconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

bool GetProcessStartTickCount(DWORD* tick) {
    ProcStat stat;
    // Field 22, the start time.
    if (!ReadProcStat("self", &stat) || stat.fields.size() < 20) return false;
    const std::string& field = stat.fields[19];
    char* end = nullptr;
    unsigned long long ticks = std::strtoull(field.c_str(), &end, 10);
    long hz = sysconf(_SC_CLK_TCK);
    if (end == field.c_str() || *end != '\0' || hz <= 0) return false;
    // The start time is counted on the boot clock, which also runs while the machine sleeps; the
    // monotonic clock does not. Their present difference is the time slept since boot.
    std::int64_t slept = Nanoseconds(CLOCK_BOOTTIME) - Nanoseconds(CLOCK_MONOTONIC);
    std::int64_t startNs = static_cast<std::int64_t>(ticks) * (1000000000 / hz) - slept;
    *tick = static_cast<DWORD>(static_cast<std::uint64_t>(startNs / 1000000));
    return true;
}
