// The system's unhandled-exception filter as the crash guard uses it: a fault or a C++ exception
// that nothing handles runs the installed filter on the faulting thread, and
// EXCEPTION_EXECUTE_HANDLER ends the process at once and quietly, with the exception's code as
// its exit code.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/crash/UnhandledException.h"
#include "platform/text/WindowsApi.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace {

struct Ending {
    DWORD exitCode = 0;
    std::string output;  // stdout and stderr together
};

// Runs the probe to its end with its output in a pipe.
Ending RunProbe(const std::string& fault, const std::string& marker) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    EXPECT_TRUE(::CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    std::string commandLine = "crash_probe " + fault + " \"" + marker + "\"";
    PROCESS_INFORMATION process{};
    Ending ending;
    if (!::CreateProcessA(QM_TEST_CRASH_PROBE, commandLine.data(), nullptr, nullptr, TRUE, 0,
                          nullptr, nullptr, &startup, &process)) {
        ADD_FAILURE() << "cannot start the probe: " << ::GetLastError();
        return ending;
    }
    ::CloseHandle(writeEnd);
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
        ending.output.append(buffer, got);
    ::CloseHandle(readEnd);
    EXPECT_EQ(::WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    ::GetExitCodeProcess(process.hProcess, &ending.exitCode);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return ending;
}

TEST(CrashFilter, RunsOnTheFaultingThreadAndEndsTheProcessQuietly) {
    struct Case {
        const char* fault;
        DWORD exitCode;
        std::vector<std::string> marker;
    };
    const Case cases[] = {
        {"write", EXCEPTION_ACCESS_VIOLATION, {"C0000005 faulting thread"}},
        {"thread-write", EXCEPTION_ACCESS_VIOLATION, {"C0000005 faulting thread"}},
        // The previous filter is replaced, not chained to.
        {"replaced", EXCEPTION_ACCESS_VIOLATION, {"C0000005 faulting thread"}},
        // A C++ exception that nothing catches, under the code the system's compiler gives it.
        {"throw", kUncaughtCppException, {"E06D7363 faulting thread"}},
        {"thread-throw", kUncaughtCppException, {"E06D7363 faulting thread"}},
    };
    qmtest::TempDir folder("crash-filter-");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::string marker = folder / (std::string(c.fault) + ".txt");
        const Ending ending = RunProbe(c.fault, marker);
        EXPECT_EQ(ending.exitCode, c.exitCode) << std::hex << ending.exitCode;
        EXPECT_EQ(qmtest::ReadLines(marker), c.marker);
        // No report, no debugger, no runtime message.
        EXPECT_EQ(ending.output, "");
    }
}

// A filter that never returns (a library it calls is stuck) cannot hold the process: once the
// bound has passed it ends as a filter that took the fault would have ended it.
TEST(CrashFilter, BoundedFilterThatNeverReturnsStillEndsTheProcess) {
    qmtest::TempDir folder("crash-filter-");
    const std::string marker = folder / "hang.txt";
    const auto start = std::chrono::steady_clock::now();
    const Ending ending = RunProbe("hang", marker);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(ending.exitCode, EXCEPTION_ACCESS_VIOLATION) << std::hex << ending.exitCode;
    EXPECT_EQ(qmtest::ReadLines(marker), std::vector<std::string>{"hanging filter"});
    EXPECT_EQ(ending.output, "");
    EXPECT_GE(took, std::chrono::seconds(kCrashFilterBoundSeconds));
    // Wine's process start and end take their share.
    EXPECT_LT(took, std::chrono::seconds(kCrashFilterBoundSeconds + 5));
}

}  // namespace
