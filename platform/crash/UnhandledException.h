// The process's top-level unhandled-exception filter.
//
// Contract: after SetUnhandledExceptionFilter(filter), a fatal signal raised by a fault on any
// thread (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) and a C++ exception that leaves a thread
// uncaught call the filter on the faulting thread. When it returns EXCEPTION_EXECUTE_HANDLER the
// process ends at once (exit code 128 + the signal), without a core dump or a report; with any
// other answer the default action of the signal follows. A fault inside the filter itself takes
// the default action. The filter must be safe to run in a signal handler: no locks, no heap.
// The previous filter is returned, not chained to.
#pragma once

#include "platform/text/WinTypes.h"

#ifdef _WIN32
// The system's own filter, types and answers (windows.h through WinTypes.h).
#else
struct EXCEPTION_POINTERS {
    int signal;  // the fatal signal, or SIGABRT for an uncaught C++ exception
};

using LPTOP_LEVEL_EXCEPTION_FILTER = LONG (*)(EXCEPTION_POINTERS* exceptionInfo);

constexpr LONG EXCEPTION_CONTINUE_SEARCH = 0;
constexpr LONG EXCEPTION_EXECUTE_HANDLER = 1;

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);
#endif
