// The trace on Windows: threads of this process and another process append to one file at once,
// and every line arrives whole, once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/steam/steam_api.h"
#include "platform/text/WindowsApi.h"
#include "tests/support/Files.h"
#include "tests/support/ScopedEnvVar.h"
#include "tests/support/SteamSettings.h"
#include "tests/support/TempDir.h"

namespace {

TEST(SteamTraceOnWindows, ThreadsAndAnotherProcessShareOneTraceWithoutLosingLines) {
    constexpr int kThreads = 4;
    constexpr int kCallsEach = 300;
    qmtest::TempDir folder("steam-trace-");
    const std::string trace = folder / "trace.txt";
    qmtest::ClearSteamSimulatorSettings();
    qmtest::SetEnvVar("SteamAppId", "480001");
    ASSERT_TRUE(SteamAPI_Init());
    auto* client = static_cast<ISteamClient*>(SteamInternal_CreateInterface(kSteamClientVersion));
    ASSERT_NE(client, nullptr);
    ISteamUser* user = client->GetISteamUser(SteamAPI_GetHSteamUser(), SteamAPI_GetHSteamPipe(),
                                             kSteamUserVersion);
    ASSERT_NE(user, nullptr);
    // From here on every call of both processes goes to the trace (the child inherits it).
    qmtest::SetEnvVar("QM_STEAM_TRACE", trace);

    std::wstring commandLine = L"steam_api_probe --shutdowns " + std::to_wstring(kCallsEach);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(::CreateProcessW(QM_TEST_STEAM_PROBE, commandLine.data(), nullptr, nullptr, FALSE,
                                 0, nullptr, nullptr, &startup, &child))
        << ::GetLastError();
    // Each thread cancels handles of its own range, so every line can be told apart.
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, user] {
            for (int i = 0; i < kCallsEach; ++i)
                user->CancelAuthTicket(static_cast<HAuthTicket>(t * kCallsEach + i + 1));
        });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(::WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 1;
    ::GetExitCodeProcess(child.hProcess, &code);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    EXPECT_EQ(code, 0u);
    qmtest::UnsetEnvVar("QM_STEAM_TRACE");
    SteamAPI_Shutdown();

    std::vector<std::string> expected;
    for (int h = 1; h <= kThreads * kCallsEach; ++h)
        expected.push_back("CancelAuthTicket " + std::to_string(h));
    for (int i = 0; i < kCallsEach; ++i) expected.push_back("SteamAPI_Shutdown");
    std::vector<std::string> lines = qmtest::ReadLines(trace);
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    qmtest::ClearSteamSimulatorSettings();
}

}  // namespace
