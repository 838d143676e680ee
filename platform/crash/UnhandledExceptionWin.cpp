#include <cstdlib>
#include <exception>

#include "platform/crash/UnhandledException.h"

namespace {

// On the thread whose exception nothing caught. The system's own dispatcher decides with the
// installed filter, as for any exception that nothing handles; a filter that takes it ends the
// process under the exception's code, as the system ends a faulting one.
[[noreturn]] void TerminateThroughFilter() {
    EXCEPTION_RECORD record{};
    record.ExceptionCode = kUncaughtCppException;
    record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
    CONTEXT context{};
    ::RtlCaptureContext(&context);
    record.ExceptionAddress = reinterpret_cast<PVOID>(context.Rip);
    EXCEPTION_POINTERS pointers{&record, &context};
    if (::UnhandledExceptionFilter(&pointers) == EXCEPTION_EXECUTE_HANDLER)
        ::TerminateProcess(::GetCurrentProcess(), kUncaughtCppException);
    std::abort();
}

}  // namespace

void RouteUncaughtExceptionsToFilter() {
    std::set_terminate(TerminateThroughFilter);
}
