// A program that installs the crash filter and then faults as its argument says, for the tests of
// the filter. The filter appends "<exception code in hex> <thread>" to the file named by the
// second argument ("faulting thread" when it runs on the thread that faulted) and answers
// EXCEPTION_EXECUTE_HANDLER.
//
//   crash_probe <write | thread-write | replaced | throw | thread-throw | hang> <marker file>
//
// "hang" installs, with its run bounded, a filter that writes "hanging filter" and never returns.
// "replaced" installs a first filter and then the real one in its place: only the second may run.
// "throw" and "thread-throw" leave a C++ exception uncaught, with uncaught exceptions routed to
// the filter.
// The probe exits with 0 when it did not fault.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/crash/UnhandledException.h"

namespace {

const char* g_marker = nullptr;
std::atomic<DWORD> g_faultingThread{0};

void Append(const char* text) {
    HANDLE file = ::CreateFileA(g_marker, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    ::CloseHandle(file);
}

LONG WINAPI Filter(EXCEPTION_POINTERS* info) {
    char line[96];
    std::snprintf(
        line, sizeof line, "%08lX %s\n",
        static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
        ::GetCurrentThreadId() == g_faultingThread.load() ? "faulting thread" : "other thread");
    Append(line);
    return EXCEPTION_EXECUTE_HANDLER;
}

LONG WINAPI ReplacedFilter(EXCEPTION_POINTERS*) {
    Append("replaced filter\n");
    return EXCEPTION_EXECUTE_HANDLER;
}

LONG WINAPI HangingFilter(EXCEPTION_POINTERS*) {
    Append("hanging filter\n");
    for (;;) ::Sleep(INFINITE);
}

void WildWrite() {
    g_faultingThread = ::GetCurrentThreadId();
    // A write into the first page, which is never mapped; through a volatile pointer so the
    // optimiser cannot see that the address is bogus.
    volatile int* volatile target = reinterpret_cast<volatile int*>(std::uintptr_t{16});
    *target = 1;
}

void ThrowUncaught() {
    g_faultingThread = ::GetCurrentThreadId();
    throw std::runtime_error("nobody catches this");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string fault = argv[1];
    g_marker = argv[2];
    if (fault == "hang") {
        SetBoundedUnhandledExceptionFilter(HangingFilter);
        WildWrite();
    } else if (fault == "replaced") {
        ::SetUnhandledExceptionFilter(ReplacedFilter);
        if (::SetUnhandledExceptionFilter(Filter) != ReplacedFilter) return 3;
        WildWrite();
    } else {
        ::SetUnhandledExceptionFilter(Filter);
        RouteUncaughtExceptionsToFilter();
        if (fault == "write") {
            WildWrite();
        } else if (fault == "thread-write") {
            std::thread(WildWrite).join();
        } else if (fault == "throw") {
            ThrowUncaught();
        } else if (fault == "thread-throw") {
            std::thread(ThrowUncaught).join();
        } else {
            return 2;
        }
    }
    return 0;
}
