// Starting a program as the shell's "open" verb does (through Env, so a test can record or fail the
// start), and the system's wait until the started program is ready for input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameRecord.h"
#include "platform/env/Env.h"
#include "platform/process/ShellExecute.h"
#include "platform/text/Ansi.h"
#include "tests/support/Files.h"
#include "tests/support/ScopedEnvVar.h"
#include "tests/support/SpawnRecorder.h"
#include "tests/support/TempDir.h"

namespace {

using qmtest::SpawnRecorder;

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

// Values that a command line could split, join or unquote.
const std::vector<CString> kHostileArguments = {L"/id:player \"one\" /pass:evil",
                                                L"/pass:p w\"d /steam",
                                                L"a\\b\\\\\"c",
                                                L"ends\\",
                                                L"",
                                                L"J\u00fcrgen"};

TEST(ShellExecuteExOnWindows, StartsThroughEnvWithEachArgumentAsGiven) {
    ShellExecuteRequest request;
    request.file = L"C:\\no\\such\\Game Launcher.exe";
    request.arguments = kHostileArguments;
    request.directory = L"C:\\games";
    for (int fail : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED}) {
        SpawnRecorder env(fail);
        ScopedEnv scope(&env);
        ProcessHandle process;
        EXPECT_FALSE(ShellExecuteEx(request, &process)) << fail;
        EXPECT_EQ(process.pid, -1);
        ASSERT_EQ(env.starts.size(), 1u);
        std::vector<std::string> expected = {"C:\\no\\such\\Game Launcher.exe"};
        for (const CString& arg : kHostileArguments) expected.push_back(ToUtf8(arg));
        EXPECT_EQ(env.starts[0], expected);
        EXPECT_EQ(env.directories[0], "C:\\games");
    }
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
    std::vector<std::string> expected;
    for (const CString& arg : kHostileArguments) expected.push_back(ToUtf8(arg));
    EXPECT_EQ(started.args, expected);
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

}  // namespace
