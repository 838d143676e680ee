// The launcher log: byte-exact lines, two threads, and another program holding the file.
#include <gtest/gtest.h>

#include <thread>

#include "platform/env/Env.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "util/Log.h"

namespace {

// A clock fixed at 2020-04-06 09:05:03, so whole lines can be compared.
class FixedClockEnv : public EnvWrapper {
  public:
    FixedClockEnv() : EnvWrapper(Env::Default()) {}
    bool GetLocalTime(std::tm* out) override {
        *out = std::tm{};
        // std::tm counts years from 1900 and months from 0, so 120 and 3 stand for April 2020.
        out->tm_year = 120;
        out->tm_mon = 3;
        out->tm_mday = 6;
        out->tm_hour = 9;
        out->tm_min = 5;
        out->tm_sec = 3;
        return true;
    }
};

}  // namespace

using qmtest::ChildProcess;
using qmtest::ReadFile;
using qmtest::SpawnOptions;
using qmtest::TempCwd;
using qmtest::WriteFile;

TEST(WriteLog, LinesAreByteExact) {
    TempCwd dir;
    FixedClockEnv clock;
    ScopedEnv scoped(&clock);
    WriteLog(L"Steam Init start");
    WriteLog(L"");
    // The star U+2605 is expected back as a question mark, while the accented letter stays the
    // single byte E9. Both hex escapes end where they should because neither K nor the dot is a
    // hexadecimal digit.
    WriteLog(L"\x2605KillProcess: Caf\xe9.exe");
    EXPECT_EQ(ReadFile("QMSteamLauncher.log"),
              "[2020-04-06 09:05:03] Steam Init start\r\n"
              "[2020-04-06 09:05:03] \r\n"
              "[2020-04-06 09:05:03] ?KillProcess: Caf\xe9.exe\r\n");
}

TEST(WriteLog, AppendsToWhatIsThere) {
    TempCwd dir;
    WriteFile("QMSteamLauncher.log", "earlier run\r\n");
    WriteLog(L"next run");
    std::string text = ReadFile("QMSteamLauncher.log");
    // Searching backwards from position 0 can match only at the very start. The bracket in the
    // pattern shows that the new line begins directly after the old text.
    EXPECT_EQ(text.rfind("earlier run\r\n[", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 10), "next run\r\n");
}

TEST(WriteLog, TwoThreadsLoseNoLine) {
    TempCwd dir;
    constexpr int kLines = 2000;
    auto writer = [](const wchar_t* who) {
        for (int i = 0; i < kLines; ++i) WriteLog(FormatString(L"%s %d", who, i));
    };
    std::thread a(writer, L"main"), b(writer, L"worker");
    a.join();
    b.join();
    std::string text = ReadFile("QMSteamLauncher.log");
    size_t lines = 0;
    // Stepping by 2 moves past the CRLF just found; without it the search would find the same one
    // forever.
    for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    EXPECT_EQ(lines, 2u * kLines);
    EXPECT_NE(text.find("] main 1999\r\n"), std::string::npos);
    EXPECT_NE(text.find("] worker 1999\r\n"), std::string::npos);
}

TEST(WriteLog, DropsTheLineWhileAnotherProgramHoldsTheFile) {
    TempCwd dir;
    WriteFile("QMSteamLauncher.log", "kept\r\n");
    for (const char* mode : {"read", "denywrite", "exclusive"}) {
        ChildProcess holder(
            SpawnOptions::Piped({QM_PROBE_PATH, "hold", "QMSteamLauncher.log", mode}));
        // The probe prints this after its open succeeded, so the write below surely meets a held
        // file.
        ASSERT_EQ(holder.ReadLine(), "holding");
        WriteLog(L"lost");
        // Read once the holder has gone: on Windows an exclusive holder refuses this reader too.
        holder.CloseStdin();
        holder.Wait();
        EXPECT_EQ(ReadFile("QMSteamLauncher.log"), "kept\r\n") << mode;
    }
    // After three dropped lines the log must still take a new one, so a refusal leaves no lasting
    // state behind.
    WriteLog(L"back");
    EXPECT_NE(ReadFile("QMSteamLauncher.log").find("back\r\n"), std::string::npos);
}
