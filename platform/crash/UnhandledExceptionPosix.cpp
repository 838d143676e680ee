#include "platform/crash/UnhandledException.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <exception>

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
std::atomic<bool> g_running{false};
// The exit of the fault whose filter runs, for the alarm that ends an overdue one.
volatile sig_atomic_t g_exitCode = 0;

void OnFilterOverdue(int) {
    _exit(g_exitCode);
}

// The filter calls into libraries that may be stuck (a lock the fault left held, in the
// allocator or in the library itself): past the bound, the process ends as if the filter had
// taken the fault. Only async-signal-safe calls; SIGALRM is unblocked here, so the faulting
// thread takes it if no other thread will.
void BoundTheFilter(int sig) {
    g_exitCode = 128 + sig;
    struct sigaction sa {};
    sa.sa_handler = OnFilterOverdue;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    alarm(kCrashFilterBoundSeconds);
}

[[noreturn]] void RunFilter(int sig) {
    LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load();
    // Only the first fault runs the filter; a second one (in the filter, or on another thread
    // meanwhile) takes the default action.
    if (filter && !g_running.exchange(true)) {
        BoundTheFilter(sig);
        EXCEPTION_POINTERS info{sig};
        if (filter(&info) == EXCEPTION_EXECUTE_HANDLER) _exit(128 + sig);
    }
    signal(sig, SIG_DFL);
    raise(sig);
    _exit(128 + sig);
}

void OnFatalSignal(int sig, siginfo_t*, void*) {
    RunFilter(sig);
}

void OnTerminate() {
    RunFilter(SIGABRT);
}

// A stack overflow leaves no stack to run the handler on: give the installing thread a spare one.
void InstallAltStack() {
    static char altStack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    sigaltstack(&ss, nullptr);
}

}  // namespace

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    static std::atomic<bool> installed{false};
    if (!installed.exchange(true)) {
        InstallAltStack();
        struct sigaction sa {};
        sa.sa_sigaction = OnFatalSignal;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        for (int sig : kFatalSignals) sigaction(sig, &sa, nullptr);
        std::set_terminate(OnTerminate);
    }
    return g_filter.exchange(filter);
}
