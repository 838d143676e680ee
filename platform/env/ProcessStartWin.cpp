#include "platform/env/ProcessStart.h"

#include <cstdint>

namespace {

std::uint64_t Ticks100ns(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

bool GetProcessStartTickCount(DWORD* tick) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) return false;
    // The creation time is on the wall clock; its distance from the present, taken from the
    // tick clock's present, puts it on the tick clock.
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    std::uint64_t ticksNow = ::GetTickCount64();
    std::uint64_t created100ns = Ticks100ns(created), now100ns = Ticks100ns(now);
    std::uint64_t agoMs = now100ns > created100ns ? (now100ns - created100ns) / 10000 : 0;
    if (agoMs > ticksNow) return false;
    *tick = static_cast<DWORD>(ticksNow - agoMs);
    return true;
}
