// The launcher log: byte-exact lines, two threads, and another program holding the file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/env/Env.h"
#include "platform/text/Ansi.h"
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

// Another program holding the log (another launcher of the same start writing its own line):
// the line waits its turn for a moment, and is lost only to a holder that keeps the file longer.
TEST(WriteLog, WaitsBrieflyForAnotherProgramThatHoldsTheFile) {
    TempCwd dir;
    WriteFile("QMSteamLauncher.log", "kept\r\n");
    for (const char* mode : {"read", "denywrite", "exclusive"}) {
        SCOPED_TRACE(mode);
        {
            ChildProcess holder(
                SpawnOptions::Piped({QM_PROBE_PATH, "hold", "QMSteamLauncher.log", mode}));
            ASSERT_EQ(holder.ReadLine(), "holding");
            WriteLog(L"lost");
            // Read once the holder has gone: on Windows an exclusive holder refuses this reader.
            holder.CloseStdin();
            holder.Wait();
            EXPECT_EQ(ReadFile("QMSteamLauncher.log"), "kept\r\n");
        }
        ChildProcess holder(
            SpawnOptions::Piped({QM_PROBE_PATH, "hold", "QMSteamLauncher.log", mode}));
        ASSERT_EQ(holder.ReadLine(), "holding");
        std::thread release([&holder] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            holder.CloseStdin();
        });
        WriteLog(L"waited");
        release.join();
        holder.Wait();
        std::string text = ReadFile("QMSteamLauncher.log");
        EXPECT_NE(text.find("] waited\r\n"), std::string::npos) << text;
        WriteFile("QMSteamLauncher.log", "kept\r\n");
    }
}

// A link planted at the log's name, to a file of someone else's: the line is lost, the file
// it leads to keeps its bytes, and the log's own name stays the link.
TEST(WriteLog, WritesNothingThroughALinkPlantedAtItsName) {
    namespace fs = std::filesystem;
    enum class Plant { kHardLink, kSymlink, kDanglingSymlink };
    struct Case {
        const char* name;
        Plant plant;
    };
    std::vector<Case> cases = {{"hard link", Plant::kHardLink}};
#ifndef _WIN32
    // Wine makes no symbolic links for a test to plant.
    cases.push_back({"symbolic link", Plant::kSymlink});
    cases.push_back({"dangling symbolic link", Plant::kDanglingSymlink});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempCwd dir;
        fs::create_directory("elsewhere");
        const fs::path outside = fs::path("elsewhere") / "precious";
        if (c.plant != Plant::kDanglingSymlink) {
            ASSERT_TRUE(WriteFile(outside, "precious\n"));
        }
        if (c.plant == Plant::kHardLink)
            fs::create_hard_link(outside, "QMSteamLauncher.log");
        else
            fs::create_symlink(fs::absolute(outside), "QMSteamLauncher.log");

        WriteLog(L"lost");

        if (c.plant == Plant::kDanglingSymlink) {
            EXPECT_FALSE(fs::exists(outside));
            EXPECT_TRUE(fs::is_symlink("QMSteamLauncher.log"));
        } else {
            EXPECT_EQ(ReadFile(outside), "precious\n");
            EXPECT_EQ(ReadFile("QMSteamLauncher.log"), "precious\n");
        }
    }
}

TEST(LogExcerpt, KeepsPrintableTextShortAndEscapesTheRest) {
    struct Case {
        const char* name;
        CString text;
        size_t maxChars;
        CString excerpt;
    };
    const CString hundred(100, L'a');
    const Case cases[] = {
        {"empty", L"", 100, L""},
        {"printable ASCII as it is", L"Version=1.2.3.4 <b>\\path\\</b> ~", 100,
         L"Version=1.2.3.4 <b>\\path\\</b> ~"},
        {"line breaks and controls escaped", L"a\r\n[2020-01-01 00:00:00] forged\x1b\x7f", 100,
         L"a\\x0D\\x0A[2020-01-01 00:00:00] forged\\x1B\\x7F"},
        {"beyond ASCII escaped", L"Caf\xe9 \x2605", 100, L"Caf\\xE9 \\u2605"},
        {"exactly the limit kept whole", hundred, 100, hundred},
        {"one past the limit cut with the length", hundred + L"b", 100,
         hundred + L"... (101 characters)"},
        {"an escape that would pass the limit left out whole", L"abcd\n", 6,
         L"abcd... (5 characters)"},
        {"an escape within the limit kept", L"abcd\n", 8, L"abcd\\x0A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LogExcerpt(c.text, c.maxChars), c.excerpt);
    }
    // A reply as long as a download may be gives a line of the same short length.
    CString reply(64 * 1024, L'\n');
    CString excerpt = LogExcerpt(reply);
    EXPECT_LE(excerpt.size(), kLogExcerptChars + 32);
    EXPECT_TRUE(excerpt.ends_with(L"... (65536 characters)")) << ToUtf8(excerpt);
}
