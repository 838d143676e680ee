// The process's top-level unhandled-exception filter.
//
// Contract: after SetUnhandledExceptionFilter(filter), a fault on any thread that nothing else
// handles calls the filter on the faulting thread; the previous filter is returned, not chained
// to. When the filter returns EXCEPTION_EXECUTE_HANDLER the process ends at once and quietly: no
// report, no debugger, no box.
// - Windows: the system's own filter and EXCEPTION_POINTERS. The process's exit code is the
//   exception's code (0xC0000005 for an access violation). A C++ exception that leaves a thread
//   uncaught is no system exception in a MinGW build, as it is in one of the system's compiler:
//   after RouteUncaughtExceptionsToFilter() it reaches the filter on the throwing thread all the
//   same, under that compiler's code (kUncaughtCppException), and ends the process as a fault
//   does; without it, std::terminate ends the process (a message on stderr, abort, exit code 3).
//   SetBoundedUnhandledExceptionFilter installs a filter whose run is bounded as on Linux.
// - Linux: a fatal signal raised by a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) and a C++
//   exception that leaves a thread uncaught call the filter; the exit code is 128 + the signal;
//   with any other answer the default action of the signal follows. A fault inside the filter
//   itself takes the default action. The filter must be safe to run in a signal handler: no
//   locks, no heap.
//   The filter's run is bounded: should it not have returned kCrashFilterBoundSeconds after it
//   began (a library it calls is stuck), the process ends all the same, with the exit code it
//   would have had had the filter returned EXCEPTION_EXECUTE_HANDLER (an alarm armed first).
#pragma once

#include "platform/text/ApiTypes.h"

inline constexpr unsigned kCrashFilterBoundSeconds = 5;

#ifdef _WIN32
// The system's own filter, types and answers (windows.h through ApiTypes.h).

// The code under which the system's compiler raises a C++ exception.
constexpr DWORD kUncaughtCppException = 0xE06D7363;

// Installs filter with the system's SetUnhandledExceptionFilter, its run bounded: a thread
// started at the first call waits, and kCrashFilterBoundSeconds after a run of the filter began
// it ends the process under that exception's code, as a filter that returned
// EXCEPTION_EXECUTE_HANDLER would have. Returns the filter installed this way before (or null).
LPTOP_LEVEL_EXCEPTION_FILTER SetBoundedUnhandledExceptionFilter(
    LPTOP_LEVEL_EXCEPTION_FILTER filter);

// Makes std::terminate hand an uncaught C++ exception to the installed filter. Once per process.
void RouteUncaughtExceptionsToFilter();
#else
struct EXCEPTION_POINTERS {
    int signal;  // the fatal signal, or SIGABRT for an uncaught C++ exception
};

using LPTOP_LEVEL_EXCEPTION_FILTER = LONG (*)(EXCEPTION_POINTERS* exceptionInfo);

constexpr LONG EXCEPTION_CONTINUE_SEARCH = 0;
constexpr LONG EXCEPTION_EXECUTE_HANDLER = 1;

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

// SetUnhandledExceptionFilter routes them already.
inline void RouteUncaughtExceptionsToFilter() {}

// Every filter's run is bounded here (see above).
inline LPTOP_LEVEL_EXCEPTION_FILTER SetBoundedUnhandledExceptionFilter(
    LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    return SetUnhandledExceptionFilter(filter);
}
#endif
