// Starting a program as the shell's "open" verb does, through Env so that a test can record or
// fail the start, on either system; on Windows also the system's wait until the started program is
// ready for input, which Linux has no counterpart of (the launcher's tests cover it there).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/env/Env.h"
#include "platform/process/ShellExecute.h"
#include "platform/text/Ansi.h"
#include "tests/support/Files.h"
#include "tests/support/SpawnRecorder.h"
#include "tests/support/TempDir.h"

#ifdef _WIN32
#include "GameRecord.h"
#include "tests/support/ScopedEnvVar.h"
#else
#include <errno.h>
#include <sys/wait.h>
#endif

namespace {

using qmtest::SpawnRecorder;

// Values that a command line could split, join or unquote.
const std::vector<CString> kHostileArguments = {L"/id:player \"one\" /pass:evil",
                                                L"/pass:p w\"d /steam",
                                                L"/pass:\"q\"\u00e9",
                                                L"/id:a b",
                                                L"a\\b\\\\\"c",
                                                L"ends\\",
                                                L"",
                                                L"J\u00fcrgen"};

std::vector<std::string> Utf8Arguments() {
    std::vector<std::string> arguments;
    for (const CString& arg : kHostileArguments) arguments.push_back(ToUtf8(arg));
    return arguments;
}

// A program that is not there, and the errors the system gives for a start that fails.
#ifdef _WIN32
constexpr const wchar_t* kMissingProgram = L"C:\\no\\such\\Game Launcher.exe";
constexpr const wchar_t* kFolder = L"C:\\games";
constexpr int kStartErrors[] = {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED};
#else
constexpr const wchar_t* kMissingProgram = L"/no/such/Game Launcher.exe";
constexpr const wchar_t* kFolder = L"/tmp";
constexpr int kStartErrors[] = {ENOENT, EACCES};
#endif

TEST(ShellExecuteEx, StartsThroughEnvWithEachArgumentAsGiven) {
    ShellExecuteRequest request;
    request.file = kMissingProgram;
    request.arguments = kHostileArguments;
    request.directory = kFolder;
    for (int fail : kStartErrors) {
        SpawnRecorder env(fail);
        ScopedEnv scope(&env);
        ProcessHandle process;
        EXPECT_FALSE(ShellExecuteEx(request, &process)) << fail;
        EXPECT_EQ(process.pid, -1);
        ASSERT_EQ(env.starts.size(), 1u);
        std::vector<std::string> expected = Utf8Arguments();
        expected.insert(expected.begin(), ToUtf8(kMissingProgram));
        EXPECT_EQ(env.starts[0], expected);
        EXPECT_EQ(env.directories[0], ToUtf8(kFolder));
    }
}

#ifdef _WIN32

bool IsRunning(pid_t pid) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return false;
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

void End(pid_t pid) {
    HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return;
    ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, 10000);
    ::CloseHandle(process);
}

// The stand-in game launcher records how it was started before its message loop begins: once
// the wait says it is ready for input, the record is there, and the program is still running.
TEST(ShellExecuteExOnWindows, StartsAProgramAndWaitsUntilItIsReadyForInput) {
    qmtest::TempDir folder("process-start-");
    const std::string record = folder / "record.txt";
    qmtest::ScopedEnvVar recordFile("QM_GAME_RECORD", record);
    qmtest::ScopedEnvVar windowTime("QM_GAME_WINDOW_MS", "60000");
    qmtest::ScopedEnvVar window("QM_GAME_NO_WINDOW", std::nullopt);
    ShellExecuteRequest request;
    request.file = NativeToPath(QM_TEST_GAME_LAUNCHER);
    request.arguments = kHostileArguments;
    request.directory = NativeToPath(folder.Path().string());
    ProcessHandle process;
    ASSERT_TRUE(ShellExecuteEx(request, &process));
    ASSERT_GT(process.pid, 0);

    EXPECT_EQ(WaitForInputIdle(process, INFINITE), 0u);
    EXPECT_TRUE(IsRunning(process.pid)) << "the wait ended with the program, not at its loop";
    qmtools::GameRecord started;
    EXPECT_TRUE(qmtools::ReadGameRecord(record, started));
    EXPECT_EQ(started.args, Utf8Arguments());
    EXPECT_EQ(started.cwd, folder.Path().string());
    End(process.pid);
}

// A program that never waits for input does not hold the wait: the wait ends when it ends, or at
// once when it has ended already. A process that never started is a failed wait.
TEST(ShellExecuteExOnWindows, WaitEndsWithAProgramThatNeverWaitsForInput) {
    qmtest::TempDir folder("process-start-");
    qmtest::ScopedEnvVar recordFile("QM_GAME_RECORD", folder / "record.txt");
    qmtest::ScopedEnvVar window("QM_GAME_NO_WINDOW", "1");
    ShellExecuteRequest request;
    request.file = NativeToPath(QM_TEST_GAME_LAUNCHER);
    ProcessHandle process;
    ASSERT_TRUE(ShellExecuteEx(request, &process));
    EXPECT_EQ(WaitForInputIdle(process, INFINITE), 0u);
    ASSERT_TRUE(qmtest::WaitUntil([&] { return !IsRunning(process.pid); }));
    EXPECT_EQ(WaitForInputIdle(process, INFINITE), 0u);

    EXPECT_EQ(WaitForInputIdle(ProcessHandle(), INFINITE), WAIT_FAILED);
}

#else

TEST(ShellExecuteEx, DefaultEnvStartsARealProgramAndRefusesAMissingOne) {
    qmtest::TempCwd dir;
    ShellExecuteRequest request;
    request.file = L"/bin/sh";
    request.arguments = {L"-c", L"pwd > started"};
    request.directory = NativeToPath(dir.Path().string());
    ProcessHandle process;
    ASSERT_TRUE(ShellExecuteEx(request, &process));
    EXPECT_GT(process.pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(process.pid, &status, 0), process.pid);
    EXPECT_EQ(qmtest::ReadFile(dir.Path() / "started"), dir.Path().string() + "\n");

    request.file = NativeToPath((dir.Path() / "missing").string());
    EXPECT_FALSE(ShellExecuteEx(request, &process));
}

#endif

}  // namespace
