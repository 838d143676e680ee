#include "platform/crash/UnhandledException.h"

#include <atomic>
#include <cstdlib>
#include <exception>

namespace {

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_boundedFilter{nullptr};
std::atomic<bool> g_running{false};
std::atomic<DWORD> g_exitCode{0};
// Set when a run of the filter begins; the watchdog waits for it.
HANDLE g_runBegan = nullptr;

// Made before any fault, so that a fault inside the heap or the loader, whose locks it may leave
// held, still finds it ready: it only waits, sleeps and ends the process.
DWORD WINAPI Watchdog(LPVOID) {
    ::WaitForSingleObject(g_runBegan, INFINITE);
    ::Sleep(kCrashFilterBoundSeconds * 1000);
    ::TerminateProcess(::GetCurrentProcess(), g_exitCode.load());
    return 0;
}

LONG WINAPI BoundedFilter(EXCEPTION_POINTERS* info) {
    LPTOP_LEVEL_EXCEPTION_FILTER filter = g_boundedFilter.load();
    if (!filter) return EXCEPTION_CONTINUE_SEARCH;
    if (!g_running.exchange(true)) {
        g_exitCode = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0;
        ::SetEvent(g_runBegan);
    }
    return filter(info);
}

// On the thread whose exception nothing caught. The system's own dispatcher decides with the
// installed filter, as for any exception that nothing handles; a filter that takes it ends the
// process under the exception's code, as the system ends a faulting one.
[[noreturn]] void TerminateThroughFilter() {
    EXCEPTION_RECORD record{};
    record.ExceptionCode = kUncaughtCppException;
    record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
    CONTEXT context{};
    ::RtlCaptureContext(&context);
#ifdef _WIN64
    record.ExceptionAddress = reinterpret_cast<PVOID>(context.Rip);
#else
    record.ExceptionAddress = reinterpret_cast<PVOID>(context.Eip);
#endif
    EXCEPTION_POINTERS pointers{&record, &context};
    if (::UnhandledExceptionFilter(&pointers) == EXCEPTION_EXECUTE_HANDLER)
        ::TerminateProcess(::GetCurrentProcess(), kUncaughtCppException);
    std::abort();
}

}  // namespace

void RouteUncaughtExceptionsToFilter() {
    std::set_terminate(TerminateThroughFilter);
}

LPTOP_LEVEL_EXCEPTION_FILTER SetBoundedUnhandledExceptionFilter(
    LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    static const bool started = [] {
        g_runBegan = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!g_runBegan) return false;
        HANDLE thread = ::CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr);
        if (!thread) return false;
        ::CloseHandle(thread);
        return true;
    }();
    (void)started;
    LPTOP_LEVEL_EXCEPTION_FILTER previous = g_boundedFilter.exchange(filter);
    ::SetUnhandledExceptionFilter(BoundedFilter);
    return previous;
}
