// File and process utilities against real files and real processes, on either system.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "platform/env/Env.h"
#include "platform/text/Ansi.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "tests/unit/ModulePathEnv.h"
#include "util/FileUtil.h"

namespace fs = std::filesystem;

using qmtest::ChildProcess;
using qmtest::ReadFile;
using qmtest::SpawnOptions;
using qmtest::TempCwd;
using qmtest::WriteFile;

namespace {

// The path is relative, so a test that reads the log makes its TempCwd first and sees just what
// was logged there.
std::string Log() {
    return ReadFile("QMSteamLauncher.log");
}

}  // namespace

// The path is edited in place. A file directly under the root keeps the slash,
// "/QMSteamLauncher.exe" giving "/", while "/" itself and a bare file name have no folder left and
// give an empty string.
TEST(GetModuleFolder, CutsTheLastComponent) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"/games/QM/QMSteamLauncher.exe", L"/games/QM"},
        {L"/QMSteamLauncher.exe", L"/"},
        {L"/", L""},
        {L"QMSteamLauncher.exe", L""},
    };
    for (const auto& c : cases) {
        CString path = c.in;
        GetModuleFolder(path);
        EXPECT_EQ(path, CString(c.out)) << PathToNative(c.in);
    }
    // An empty argument stands for the running program: its path is then taken from the current
    // Env, here one that reports a made-up path.
    ModulePathEnv env(L"/opt/launcher/QMSteamLauncher.exe");
    ScopedEnv scoped(&env);
    CString empty;
    GetModuleFolder(empty);
    EXPECT_EQ(empty, CString(L"/opt/launcher"));
}

TEST(DeleteFileWithRetry, GivesUpAfterFiveSecondsWhileHeld) {
    TempCwd dir;
    WriteFile("QMSteamLauncher.tmp", "old launcher");
    ChildProcess holder(
        SpawnOptions::Piped({QM_PROBE_PATH, "hold", "QMSteamLauncher.tmp", "denywrite"}));
    // The probe prints this after its open has succeeded; without the wait, the delete could run
    // before the file is held and succeed at once.
    ASSERT_EQ(holder.ReadLine(), "holding");
    DWORD start = Env::Current()->GetTickCount();
    EXPECT_FALSE(DeleteFileWithRetry(L"QMSteamLauncher.tmp"));
    EXPECT_GE(Env::Current()->GetTickCount() - start, 5000u);
    EXPECT_TRUE(fs::exists("QMSteamLauncher.tmp"));
    std::string log = Log();
    EXPECT_NE(log.find("] Util Delete file: (QMSteamLauncher.tmp) failed!\r\n"), std::string::npos);
    // The first and last match are the same, so the retries together log one failure, not one
    // each.
    EXPECT_EQ(log.find("failed!"), log.rfind("failed!"));
}

TEST(DeleteFileWithRetry, SucceedsOnceTheHolderLetsGo) {
    TempCwd dir;
    WriteFile("QMSteamLauncher.tmp", "old launcher");
    ChildProcess holder(
        SpawnOptions::Piped({QM_PROBE_PATH, "hold", "QMSteamLauncher.tmp", "read"}));
    ASSERT_EQ(holder.ReadLine(), "holding");
    // The delete below blocks this thread, so another ends the hold by closing the probe's stdin,
    // which ends its read loop.
    std::thread release([&] {
        Env::Current()->Sleep(300);
        holder.CloseStdin();
    });
    EXPECT_TRUE(DeleteFileWithRetry(L"QMSteamLauncher.tmp"));
    // The thread uses holder by reference, and a std::thread still joinable when destroyed ends
    // the program.
    release.join();
    EXPECT_NE(Log().find("Success!"), std::string::npos);
}

TEST(GetProductVersion, ReadsTheBlockFromTheExecutableFile) {
    TempCwd dir;
    EXPECT_EQ(ToUtf8(GetProductVersion()), QM_EXPECTED_VERSION);
    EXPECT_NE(Log().find("] Product version:" QM_EXPECTED_VERSION "\r\n"), std::string::npos);

    // A copy stamped with another version reports that version.
    std::string copy = qmtest::Utf8Of(dir.Path() / "probe2.exe");
    ChildProcess stamp(SpawnOptions::Piped({QM_STAMP_PATH, QM_PROBE_PATH, copy, "1.0.0.2"}));
    ASSERT_EQ(stamp.Wait(), 0);
    ChildProcess probe(SpawnOptions::Piped({copy, "version"}));
    EXPECT_EQ(probe.ReadLine(), "1.0.0.2");
}

// Fault n makes the nth of three version calls fail and passes the others to the default Env: with
// 2, the size is found, reading the block fails, and the log must name GetFileVersionInfo, which
// is lines[1].
TEST(GetProductVersion, EachFailureHasItsOwnLine) {
    struct FaultEnv : EnvWrapper {
        int fault;
        explicit FaultEnv(int f) : EnvWrapper(Env::Default()), fault(f) {}
        DWORD GetFileVersionInfoSize(LPCWSTR p) override {
            return fault == 1 ? 0 : m_target->GetFileVersionInfoSize(p);
        }
        bool GetFileVersionInfo(LPCWSTR p, DWORD s, void* d) override {
            return fault != 2 && m_target->GetFileVersionInfo(p, s, d);
        }
        bool VerQueryRoot(const void* d, DWORD s, VS_FIXEDFILEINFO* i) override {
            return fault != 3 && m_target->VerQueryRoot(d, s, i);
        }
    };
    const char* lines[] = {"GetFileVersionInfoSize!", "GetFileVersionInfo!", "VerQueryValue!"};
    for (int fault = 1; fault <= 3; ++fault) {
        // A fresh folder each round keeps one round's log line from satisfying the next round's
        // check.
        TempCwd dir;
        FaultEnv env(fault);
        ScopedEnv scoped(&env);
        EXPECT_EQ(GetProductVersion(), CString());
        std::string log = Log();
        EXPECT_NE(
            log.find(std::string("] Get product version failed: ") + lines[fault - 1] + "\r\n"),
            std::string::npos);
        EXPECT_EQ(log.find("Product version:"), std::string::npos);
    }
}

TEST(RenameFileIfExists, MovesOrLeavesBothAlone) {
    TempCwd dir;
    RenameFileIfExists(L"QMSteamLauncher.exe", L"QMSteamLauncher.tmp");
    EXPECT_FALSE(fs::exists("QMSteamLauncher.tmp"));

    // With both files present nothing moves; the differing contents would show an overwrite, which
    // a check for existence would not.
    WriteFile("QMSteamLauncher.exe", "new");
    WriteFile("QMSteamLauncher.tmp", "old");
    RenameFileIfExists(L"QMSteamLauncher.exe", L"QMSteamLauncher.tmp");
    EXPECT_EQ(ReadFile("QMSteamLauncher.exe"), "new");
    EXPECT_EQ(ReadFile("QMSteamLauncher.tmp"), "old");

    fs::remove("QMSteamLauncher.tmp");
    RenameFileIfExists(L"QMSteamLauncher.exe", L"QMSteamLauncher.tmp");
    EXPECT_FALSE(fs::exists("QMSteamLauncher.exe"));
    EXPECT_EQ(ReadFile("QMSteamLauncher.tmp"), "new");
    RenameFileIfExists(nullptr, L"x");
    RenameFileIfExists(L"QMSteamLauncher.tmp", L"");
    EXPECT_TRUE(fs::exists("QMSteamLauncher.tmp"));
}
