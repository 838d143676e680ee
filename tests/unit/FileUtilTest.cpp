// File and process utilities against real files and real processes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Child.h"
#include "TestDir.h"
#include "platform/env/Env.h"
#include "platform/text/Ansi.h"
#include "util/FileUtil.h"

namespace fs = std::filesystem;

namespace {

std::string Log() {
    return TestDir::Read("QMSteamLauncher.log");
}

class ModulePathEnv : public EnvWrapper {
  public:
    explicit ModulePathEnv(CString path) : EnvWrapper(PosixEnv()), m_path(std::move(path)) {}
    CString GetModuleFileName(size_t) override { return m_path; }

  private:
    CString m_path;
};

// Copies a program under another name, so a real process runs with the name we need.
fs::path CopyAs(const fs::path& program, const fs::path& to) {
    fs::copy_file(program, to, fs::copy_options::overwrite_existing);
    return to;
}

}  // namespace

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
    ModulePathEnv env(L"/opt/launcher/QMSteamLauncher.exe");
    ScopedEnv scoped(&env);
    CString empty;
    GetModuleFolder(empty);
    EXPECT_EQ(empty, CString(L"/opt/launcher"));
}

TEST(GetModuleFolder, RealExecutableFolderHasNoTrailingSeparator) {
    CString folder;
    GetModuleFolder(folder);
    EXPECT_EQ(PathToNative(folder), fs::path(QM_PROBE_PATH).parent_path().string());
}

TEST(IsParentProcess, NamesTheRealParent) {
    TestDir dir;
    // A shell copied under the parent's name starts the probe as its child.
    for (const char* parentName : {"Steam.exe", "steam.exe"}) {
        fs::path shell = CopyAs("/bin/sh", dir.path() / parentName);
        std::string command = std::string(QM_PROBE_PATH) + " isparent Steam.exe; true";
        Child parent({shell.string(), "-c", command});
        EXPECT_EQ(parent.ReadLine(), "1") << parentName;
    }
    fs::path other = CopyAs("/bin/sh", dir.path() / "Steam.exe.bak");
    Child notSteam(
        {other.string(), "-c", std::string(QM_PROBE_PATH) + " isparent Steam.exe; true"});
    EXPECT_EQ(notSteam.ReadLine(), "0");
}

TEST(IsParentProcess, FalseOnceTheParentHasExited) {
    TestDir dir;
    fs::path shell = CopyAs("/bin/sh", dir.path() / "Steam.exe");
    std::string command = std::string(QM_PROBE_PATH) + " orphan-isparent Steam.exe $$ & exit 0";
    Child parent({shell.string(), "-c", command});
    EXPECT_EQ(parent.ReadLine(), "0");
}

TEST(KillProcess, EndsTheFirstMatchOnlyIgnoringAsciiCase) {
    TestDir dir;
    std::string name = "QMKillTarget" + std::to_string(getpid()) + ".exe";
    fs::path program = CopyAs("/bin/sleep", dir.path() / name);
    Child first({program.string(), "30"});
    Child second({program.string(), "30"});
    Child& lower = first.pid() < second.pid() ? first : second;
    Child& higher = first.pid() < second.pid() ? second : first;

    CString upper = NativeToPath(name);
    for (auto& c : upper) c = towupper(c);
    EXPECT_TRUE(KillProcess(upper));
    lower.Wait();
    EXPECT_FALSE(higher.Ended());
    EXPECT_NE(Log().find("?KillProcess: " + PathToNative(upper) + "\r\n"), std::string::npos);

    EXPECT_FALSE(KillProcess(L"NoSuchProcess.exe"));
    EXPECT_NE(Log().find("?KillProcess: NoSuchProcess.exe\r\n"), std::string::npos);
}

TEST(KillProcess, NeverEndsTheCallingProcess) {
    TestDir dir;
    std::string name = "QMSelf" + std::to_string(getpid()) + ".exe";
    fs::path self = CopyAs(QM_PROBE_PATH, dir.path() / name);
    Child probe({self.string(), "killprocess", name});
    EXPECT_EQ(probe.ReadLine(), "0");
    EXPECT_TRUE(WIFEXITED(probe.Wait()));
}

TEST(DeleteFileWithRetry, MissingAndReadOnlyFiles) {
    TestDir dir;
    EXPECT_TRUE(DeleteFileWithRetry(L"QMSteamLauncher.tmp"));
    EXPECT_FALSE(fs::exists("QMSteamLauncher.log"));

    TestDir::Write("QMSteamLauncher.cfg", "1.0.0.1\r\n");
    chmod("QMSteamLauncher.cfg", 0444);
    EXPECT_TRUE(DeleteFileWithRetry(L"./QMSteamLauncher.cfg"));
    EXPECT_FALSE(fs::exists("QMSteamLauncher.cfg"));
    EXPECT_NE(Log().find("] Util Delete file: (./QMSteamLauncher.cfg) Success!\r\n"),
              std::string::npos);
}

TEST(DeleteFileWithRetry, GivesUpAfterFiveSecondsWhileHeld) {
    TestDir dir;
    TestDir::Write("QMSteamLauncher.tmp", "old launcher");
    Child holder({QM_PROBE_PATH, "hold", "QMSteamLauncher.tmp", "denywrite"});
    ASSERT_EQ(holder.ReadLine(), "holding");
    DWORD start = Env::Current()->GetTickCount();
    EXPECT_FALSE(DeleteFileWithRetry(L"QMSteamLauncher.tmp"));
    EXPECT_GE(Env::Current()->GetTickCount() - start, 5000u);
    EXPECT_TRUE(fs::exists("QMSteamLauncher.tmp"));
    std::string log = Log();
    EXPECT_NE(log.find("] Util Delete file: (QMSteamLauncher.tmp) failed!\r\n"), std::string::npos);
    EXPECT_EQ(log.find("failed!"), log.rfind("failed!"));
}

TEST(DeleteFileWithRetry, SucceedsOnceTheHolderLetsGo) {
    TestDir dir;
    TestDir::Write("QMSteamLauncher.tmp", "old launcher");
    Child holder({QM_PROBE_PATH, "hold", "QMSteamLauncher.tmp", "read"});
    ASSERT_EQ(holder.ReadLine(), "holding");
    std::thread release([&] {
        Env::Current()->Sleep(300);
        holder.Release();
    });
    EXPECT_TRUE(DeleteFileWithRetry(L"QMSteamLauncher.tmp"));
    release.join();
    EXPECT_NE(Log().find("Success!"), std::string::npos);
}

TEST(GetProductVersion, ReadsTheBlockFromTheExecutableFile) {
    TestDir dir;
    EXPECT_EQ(PathToNative(GetProductVersion()), QM_EXPECTED_VERSION);
    EXPECT_NE(Log().find("] Product version:" QM_EXPECTED_VERSION "\r\n"), std::string::npos);

    // A copy stamped with another version reports that version.
    Child stamp({QM_STAMP_PATH, QM_PROBE_PATH, (dir.path() / "probe2").string(), "1.0.0.2"});
    ASSERT_EQ(stamp.Wait(), 0);
    Child probe({(dir.path() / "probe2").string(), "version"});
    EXPECT_EQ(probe.ReadLine(), "1.0.0.2");
}

TEST(GetProductVersion, EachFailureHasItsOwnLine) {
    struct FaultEnv : EnvWrapper {
        int fault;
        explicit FaultEnv(int f) : EnvWrapper(PosixEnv()), fault(f) {}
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
        TestDir dir;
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

TEST(GetProductVersion, AnExecutableWithoutABlock) {
    TestDir dir;
    ModulePathEnv env(L"/bin/true");
    ScopedEnv scoped(&env);
    EXPECT_EQ(GetProductVersion(), CString());
    EXPECT_NE(Log().find("Get product version failed: GetFileVersionInfoSize!"), std::string::npos);
}

TEST(RenameFileIfExists, MovesOrLeavesBothAlone) {
    TestDir dir;
    RenameFileIfExists(L"QMSteamLauncher.exe", L"QMSteamLauncher.tmp");
    EXPECT_FALSE(fs::exists("QMSteamLauncher.tmp"));

    TestDir::Write("QMSteamLauncher.exe", "new");
    TestDir::Write("QMSteamLauncher.tmp", "old");
    RenameFileIfExists(L"QMSteamLauncher.exe", L"QMSteamLauncher.tmp");
    EXPECT_EQ(TestDir::Read("QMSteamLauncher.exe"), "new");
    EXPECT_EQ(TestDir::Read("QMSteamLauncher.tmp"), "old");

    fs::remove("QMSteamLauncher.tmp");
    RenameFileIfExists(L"QMSteamLauncher.exe", L"QMSteamLauncher.tmp");
    EXPECT_FALSE(fs::exists("QMSteamLauncher.exe"));
    EXPECT_EQ(TestDir::Read("QMSteamLauncher.tmp"), "new");
    RenameFileIfExists(nullptr, L"x");
    RenameFileIfExists(L"QMSteamLauncher.tmp", L"");
    EXPECT_TRUE(fs::exists("QMSteamLauncher.tmp"));
}
