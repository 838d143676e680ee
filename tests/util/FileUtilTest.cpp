// File and process utilities against real files and real processes, on either system. Where the
// systems differ (path forms, the raw listing of processes, what a program without a version
// block is), a case has a row or a helper per system; what only one system can show (an orphaned
// child, fork, Windows' hard-link and running-image rules) stands in a block of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/env/Env.h"
#include "platform/file/File.h"
#include "platform/file/ImageLock.h"
#include "platform/text/Ansi.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "tests/util/ModulePathEnv.h"
#include "util/FileUtil.h"

#ifdef _WIN32
#include "platform/text/WindowsApi.h"
// After windows.h (WindowsApi.h), which it needs.
#include <tlhelp32.h>
#else
#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#endif

namespace fs = std::filesystem;

using qmtest::ChildProcess;
using qmtest::ReadFile;
using qmtest::SpawnOptions;
using qmtest::TempCwd;
using qmtest::WriteFile;

namespace {

std::string Log() {
    return ReadFile("QMSteamLauncher.log");
}

std::string OwnPid() {
    return std::to_string(Env::Current()->GetCurrentProcessId());
}

#ifdef _WIN32
constexpr wchar_t kSeparator = L'\\';

// The ids of the processes started as `program`, in the order a Toolhelp32 walk of this moment
// lists them.
std::vector<long> ListingOrder(const fs::path& program) {
    std::vector<long> pids;
    const std::string name = qmtest::Utf8Of(program.filename());
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return pids;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (bool more = ::Process32FirstW(snapshot, &entry) != FALSE; more;
         more = ::Process32NextW(snapshot, &entry) != FALSE) {
        if (ToUtf8(entry.szExeFile) == name) pids.push_back(static_cast<long>(entry.th32ProcessID));
    }
    ::CloseHandle(snapshot);
    return pids;
}

// A program of the build with no version block.
CString ProgramWithoutVersionBlock() {
    return NativeToPath(QM_STAMP_PATH);
}
#else
constexpr wchar_t kSeparator = L'/';

// The ids of the processes started as `program`, in the order a walk of /proc lists them now.
std::vector<long> ListingOrder(const fs::path& program) {
    std::vector<long> pids;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/proc"), closedir);
    while (dirent* de = dir ? readdir(dir.get()) : nullptr) {
        char* end = nullptr;
        long pid = std::strtol(de->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        std::string cmdline = ReadFile("/proc/" + std::string(de->d_name) + "/cmdline");
        if (cmdline.c_str() == program.string()) pids.push_back(pid);
    }
    return pids;
}

CString ProgramWithoutVersionBlock() {
    return L"/bin/true";
}
#endif

}  // namespace

TEST(GetModuleFolder, CutsTheLastComponent) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
#ifdef _WIN32
        {L"C:\\Games\\QM\\QMSteamLauncher.exe", L"C:\\Games\\QM"},
        {L"C:\\QMSteamLauncher.exe", L"C:\\"},
        {L"C:/Games/QMSteamLauncher.exe", L"C:/Games"},
        {L"C:\\Games/QM\\QMSteamLauncher.exe", L"C:\\Games/QM"},
        {L"C:\\", L"C:"},
        {L"\\QMSteamLauncher.exe", L"\\"},
#else
        {L"/games/QM/QMSteamLauncher.exe", L"/games/QM"},
        {L"/QMSteamLauncher.exe", L"/"},
        {L"/", L""},
#endif
        {L"QMSteamLauncher.exe", L""},
    };
    for (const auto& c : cases) {
        CString path = c.in;
        GetModuleFolder(path);
        EXPECT_EQ(path, CString(c.out)) << ToUtf8(c.in);
    }
#ifdef _WIN32
    const wchar_t* module = L"D:\\Program Files\\QM\\QMSteamLauncher.exe";
    const wchar_t* folder = L"D:\\Program Files\\QM";
#else
    const wchar_t* module = L"/opt/launcher/QMSteamLauncher.exe";
    const wchar_t* folder = L"/opt/launcher";
#endif
    ModulePathEnv env(module);
    ScopedEnv scoped(&env);
    CString empty;
    GetModuleFolder(empty);
    EXPECT_EQ(empty, CString(folder));
}

TEST(GetModuleFolder, RealExecutableFolderHasNoTrailingSeparator) {
    CString folder;
    GetModuleFolder(folder);
    EXPECT_EQ(qmtest::PathOf(ToUtf8(folder)), qmtest::PathOf(QM_PROBE_PATH).parent_path());
    EXPECT_NE(folder.back(), kSeparator);
}

// A folder under `base` whose path is at least `length` characters long, made on the disk:
// an install folder deeper than the system's plain path limit.
fs::path DeepFolder(const fs::path& base, size_t length) {
    fs::path deep = base;
    for (char part = 'a'; qmtest::Utf8Of(deep).size() < length; ++part)
        deep /= std::string(60, part);
    fs::create_directories(deep);
    return deep;
}

// Whatever its length, the module path is taken whole, and the folder and the install folder's
// files are cut from all of it (a cut path named the folder two levels up, or another file).
TEST(GetModulePath, TakesThePathWholeHoweverLong) {
    for (size_t length : {size_t{258}, size_t{259}, size_t{260}, size_t{300}, size_t{1000}}) {
        SCOPED_TRACE(length);
#ifdef _WIN32
        CString folder = L"C:\\Games";
#else
        CString folder = L"/games";
#endif
        for (wchar_t part = L'a'; folder.size() + 21 < length; ++part)
            folder += kSeparator + CString(std::min<size_t>(40, length - folder.size() - 21), part);
        const CString module = folder + kSeparator + L"QMSteamLauncher.exe";
        ModulePathEnv env(module);
        ScopedEnv scoped(&env);
        CString path = L"left over";
        GetModulePath(path);
        EXPECT_EQ(ToUtf8(path), ToUtf8(module));
        CString moduleFolder;
        GetModuleFolder(moduleFolder);
        EXPECT_EQ(ToUtf8(moduleFolder), ToUtf8(folder));
        CString given = module;
        GetModuleFolder(given);
        EXPECT_EQ(ToUtf8(given), ToUtf8(folder));
        EXPECT_EQ(ToUtf8(GetInstallFolder()), ToUtf8(folder));
        EXPECT_EQ(ToUtf8(PathInInstallFolder(L"QMSteamLauncher.cfg")),
                  ToUtf8(folder + kSeparator + L"QMSteamLauncher.cfg"));
    }
}

#ifndef _WIN32
// The real system's answer for a program that runs from a folder past 300 characters (Wine
// starts no program from so deep a folder; the Windows build's own calls are tested in-process
// below).
TEST(GetModulePath, AProgramInADeepFolderKnowsItsWholePath) {
    TempCwd dir;
    const fs::path deep = DeepFolder(dir.Path(), 300);
    const fs::path probe = qmtest::CopyProgram(QM_PROBE_PATH, deep / "QMSteamLauncher.exe");
    ChildProcess run(SpawnOptions::Piped({qmtest::Utf8Of(probe), "modulepath"}));
    EXPECT_EQ(run.ReadLine(), qmtest::Utf8Of(probe));
    EXPECT_EQ(run.ReadLine(), qmtest::Utf8Of(deep));
    EXPECT_EQ(run.ReadLine(), qmtest::Utf8Of(deep / "QMSteamLauncher.cfg"));
    EXPECT_EQ(run.Wait(), 0);
    ChildProcess version(SpawnOptions::Piped({qmtest::Utf8Of(probe), "version"}));
    EXPECT_EQ(version.ReadLine(), QM_EXPECTED_VERSION);
}
#endif

// Every file call the launcher makes on its own files, and its version read, reach a folder past
// the plain path limit: on Windows by the long form of the name, also for a name written with
// forward slashes or relative to a deep current folder.
TEST(EnvFileCalls, ReachADeepInstallFolder) {
    TempCwd dir;
    const fs::path deepPath = DeepFolder(dir.Path(), 300);
    const CString deep = NativeToPath(qmtest::Utf8Of(deepPath));
    Env* env = Env::Current();
    auto in = [&deep](LPCWSTR name) { return JoinPath(deep, name); };

    const CString exe = in(L"QMSteamLauncher.exe");
    fs::copy_file(qmtest::PathOf(QM_PROBE_PATH), qmtest::PathOf(ToUtf8(exe)));
    EXPECT_EQ(ProductVersionOfFile(exe), CString(FromUtf8(QM_EXPECTED_VERSION)));

    const CString side = in(L"QMSteamLauncher.new");
    {
        CFile file;
        ASSERT_TRUE(file.Open(side, CFile::modeCreate | CFile::modeCreateNew | CFile::modeWrite));
        file.Write("new launcher", 12);
        file.Close();
    }
    EXPECT_EQ(ReadFile(qmtest::PathOf(ToUtf8(side))), "new launcher");
    FileIdentity identity;
    ASSERT_TRUE(env->GetFileIdentity(side, &identity));
    EXPECT_EQ(identity.names, 1u);

    const CString aside = in(L"QMSteamLauncher.tmp");
    ASSERT_TRUE(env->CreateHardLink(aside, exe));
    ASSERT_TRUE(env->GetFileIdentity(exe, &identity));
    EXPECT_EQ(identity.names, 2u);
    EXPECT_TRUE(env->RemoveName(aside));
    EXPECT_TRUE(env->ReplaceFile(side, exe));
    EXPECT_EQ(ReadFile(qmtest::PathOf(ToUtf8(exe))), "new launcher");
    EXPECT_EQ(env->GetFileAttributes(side), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(env->FlushFolder(deep));

    const CString moved = in(L"QMSteamLauncher.cfg");
    EXPECT_TRUE(env->MoveFile(exe, moved));
    ASSERT_TRUE(env->SetFileAttributes(moved, FILE_ATTRIBUTE_READONLY));
    CString slashed = moved;
#ifdef _WIN32
    for (auto& c : slashed)
        if (c == L'\\') c = L'/';
#endif
    EXPECT_NE(env->GetFileAttributes(slashed) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_TRUE(DeleteFileWithRetry(slashed));
    EXPECT_FALSE(fs::exists(qmtest::PathOf(ToUtf8(moved))));

    // A short name in a deep current folder is as long as its full path.
    fs::current_path(deepPath);
    qmtest::WriteFile("QMSteamLauncher.exe.MD5", "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_NE(env->GetFileAttributes(L"QMSteamLauncher.exe.MD5"), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(env->DeleteFile(L"QMSteamLauncher.exe.MD5"));
    EXPECT_FALSE(fs::exists(deepPath / "QMSteamLauncher.exe.MD5"));
}

// A probe copied under the parent's name starts another probe as its child, which asks.
TEST(IsParentProcess, NamesTheRealParent) {
    TempCwd dir;
    struct Case {
        const char* parent;
        const char* answer;
    } cases[] = {{"Steam.exe", "1"}, {"STEAM.exe", "1"}, {"Steam.exe.bak.exe", "0"}};
    for (const auto& c : cases) {
        fs::path parent = qmtest::CopyProgram(QM_PROBE_PATH, dir.Path() / c.parent);
        ChildProcess run(
            SpawnOptions::Piped({qmtest::Utf8Of(parent), "spawn", "isparent", "Steam.exe"}));
        EXPECT_EQ(run.ReadLine(), c.answer) << c.parent;
    }
}

// Each call ends one process: the first match in the order the system lists them, which may be
// by id or not, so the listing and not the ids says which.
TEST(KillProcess, EndsTheFirstMatchInTheSystemsOrderIgnoringAsciiCase) {
    TempCwd dir;
    std::string name = "QMKillTarget" + OwnPid() + ".exe";
    fs::path program = qmtest::CopyProgram(QM_PROBE_PATH, dir.Path() / name);
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int i = 0; i < 3; ++i) {
        children.push_back(
            std::make_unique<ChildProcess>(SpawnOptions::Piped({qmtest::Utf8Of(program), "wait"})));
        ASSERT_EQ(children.back()->ReadLine(), "running");
    }
    std::vector<long> listed = ListingOrder(program);
    ASSERT_EQ(listed.size(), children.size());
    auto child = [&](long pid) -> ChildProcess& {
        for (auto& c : children)
            if (static_cast<long>(c->pid()) == pid) return *c;
        ADD_FAILURE() << "no child " << pid;
        return *children.front();
    };

    CString upper = NativeToPath(name);
    for (auto& c : upper) c = towupper(c);
    for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_TRUE(KillProcess(upper)) << i;
        child(listed[i]).Wait();
        for (size_t later = i + 1; later < listed.size(); ++later)
            EXPECT_FALSE(child(listed[later]).Ended())
                << "ended out of the system's order: " << later;
    }
    EXPECT_NE(Log().find("?KillProcess: " + ToUtf8(upper) + "\r\n"), std::string::npos);
    EXPECT_FALSE(KillProcess(upper));

    EXPECT_FALSE(KillProcess(L"NoSuchProcess.exe"));
    EXPECT_NE(Log().find("?KillProcess: NoSuchProcess.exe\r\n"), std::string::npos);
}

TEST(KillProcess, NeverEndsTheCallingProcess) {
    TempCwd dir;
    std::string name = "QMSelf" + OwnPid() + ".exe";
    fs::path self = qmtest::CopyProgram(QM_PROBE_PATH, dir.Path() / name);
    ChildProcess probe(SpawnOptions::Piped({qmtest::Utf8Of(self), "killprocess", name}));
    EXPECT_EQ(probe.ReadLine(), "0");
    EXPECT_EQ(probe.Wait(), 0);
}

TEST(DeleteFileWithRetry, MissingAndReadOnlyFiles) {
    TempCwd dir;
    EXPECT_TRUE(DeleteFileWithRetry(L"QMSteamLauncher.tmp"));
    EXPECT_FALSE(fs::exists("QMSteamLauncher.log"));

    WriteFile("QMSteamLauncher.cfg", "1.0.0.1\r\n");
    ASSERT_TRUE(Env::Current()->SetFileAttributes(L"QMSteamLauncher.cfg", FILE_ATTRIBUTE_READONLY));
    const CString path = CString(L".") + kSeparator + L"QMSteamLauncher.cfg";
    EXPECT_TRUE(DeleteFileWithRetry(path));
    EXPECT_FALSE(fs::exists("QMSteamLauncher.cfg"));
    EXPECT_NE(Log().find("] Util Delete file: (" + ToUtf8(path) + ") Success!\r\n"),
              std::string::npos);
}

namespace {

// Between the delete's look at a read-only file and its clearing of the bit, the name is swapped
// for another name of an outside read-only file: the window a path-based clear would lose.
class SwapAfterTheLook : public EnvWrapper {
  public:
    enum class Swap { kHardLink, kSymlink };
    SwapAfterTheLook(CString name, CString outside, Swap swap)
        : EnvWrapper(Env::Default()),
          m_name(std::move(name)),
          m_outside(std::move(outside)),
          m_swap(swap) {}
    // The delete asks for the attributes right after it has looked at the name.
    DWORD GetFileAttributes(LPCWSTR path) override {
        DWORD attrs = EnvWrapper::GetFileAttributes(path);
        if (!m_swapped && m_name == path) {
            m_swapped = true;
            EXPECT_TRUE(EnvWrapper::MoveFile(path, L"moved-away"));
            if (m_swap == Swap::kHardLink)
                EXPECT_TRUE(EnvWrapper::CreateHardLink(path, m_outside.c_str()));
            else
                fs::create_symlink(fs::absolute(qmtest::PathOf(ToUtf8(m_outside))),
                                   qmtest::PathOf(ToUtf8(m_name)));
        }
        return attrs;
    }
    bool Swapped() const { return m_swapped; }

  private:
    CString m_name, m_outside;
    Swap m_swap;
    bool m_swapped = false;
};

}  // namespace

TEST(DeleteFileWithRetry, ClearsNoReadOnlyBitOfANameSwappedInAfterTheLook) {
    struct Case {
        const char* name;
        SwapAfterTheLook::Swap swap;
    };
    std::vector<Case> cases = {{"hard link", SwapAfterTheLook::Swap::kHardLink}};
#ifndef _WIN32
    // Wine makes no symbolic links for a test to plant.
    cases.push_back({"symbolic link", SwapAfterTheLook::Swap::kSymlink});
#endif
    const CString outside = CString(L"outside") + kSeparator + L"own.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempCwd dir;
        fs::create_directory("outside");
        WriteFile("outside/own.txt", "the user's own file");
        ASSERT_TRUE(Env::Current()->SetFileAttributes(outside.c_str(), FILE_ATTRIBUTE_READONLY));
        WriteFile("QMSteamLauncher.cfg", "1.0.0.1\r\n");
        ASSERT_TRUE(
            Env::Current()->SetFileAttributes(L"QMSteamLauncher.cfg", FILE_ATTRIBUTE_READONLY));
        {
            SwapAfterTheLook env(L"QMSteamLauncher.cfg", outside, c.swap);
            ScopedEnv scoped(&env);
            EXPECT_TRUE(DeleteFileWithRetry(L"QMSteamLauncher.cfg"));
            EXPECT_TRUE(env.Swapped());
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status("QMSteamLauncher.cfg")));
        EXPECT_EQ(ReadFile("outside/own.txt"), "the user's own file");
        DWORD attrs = Env::Current()->GetFileAttributes(outside.c_str());
        ASSERT_NE(attrs, INVALID_FILE_ATTRIBUTES);
        EXPECT_NE(attrs & FILE_ATTRIBUTE_READONLY, 0u) << "the outside file gained a write bit";
        // The file looked at never had its bit cleared by name either: it kept it, moved away.
        EXPECT_NE(Env::Current()->GetFileAttributes(L"moved-away") & FILE_ATTRIBUTE_READONLY, 0u);
        Env::Current()->SetFileAttributes(outside.c_str(), FILE_ATTRIBUTE_NORMAL);
        Env::Current()->SetFileAttributes(L"moved-away", FILE_ATTRIBUTE_NORMAL);
    }
}

TEST(GetProductVersion, AnExecutableWithoutABlock) {
    TempCwd dir;
    ModulePathEnv env(ProgramWithoutVersionBlock());
    ScopedEnv scoped(&env);
    EXPECT_EQ(GetProductVersion(), CString());
    EXPECT_NE(Log().find("Get product version failed: GetFileVersionInfoSize!"), std::string::npos);
}

TEST(DeleteFileWithRetry, GivesUpAfterFiveSecondsWhileHeld) {
    TempCwd dir;
    WriteFile("QMSteamLauncher.tmp", "old launcher");
    ChildProcess holder(
        SpawnOptions::Piped({QM_PROBE_PATH, "hold", "QMSteamLauncher.tmp", "denywrite"}));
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
    TempCwd dir;
    WriteFile("QMSteamLauncher.tmp", "old launcher");
    ChildProcess holder(
        SpawnOptions::Piped({QM_PROBE_PATH, "hold", "QMSteamLauncher.tmp", "read"}));
    ASSERT_EQ(holder.ReadLine(), "holding");
    std::thread release([&] {
        Env::Current()->Sleep(300);
        holder.CloseStdin();
    });
    EXPECT_TRUE(DeleteFileWithRetry(L"QMSteamLauncher.tmp"));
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
    EXPECT_EQ(ToUtf8(ProductVersionOfFile(NativeToPath(copy))), "1.0.0.2");
    ChildProcess probe(SpawnOptions::Piped({copy, "version"}));
    EXPECT_EQ(probe.ReadLine(), "1.0.0.2");
}

// Another program's block, read from its file; where there is none, the call that found so.
TEST(ProductVersionOfFile, ReadsAnotherProgramsBlockOrNamesTheCallThatFailed) {
    TempCwd dir;
    EXPECT_EQ(ToUtf8(ProductVersionOfFile(NativeToPath(QM_PROBE_PATH))), QM_EXPECTED_VERSION);
    for (const CString& program : {ProgramWithoutVersionBlock(), CString(L"missing.exe")}) {
        LPCWSTR failed = nullptr;
        EXPECT_EQ(ProductVersionOfFile(program, &failed), CString()) << ToUtf8(program);
        EXPECT_EQ(CString(failed ? failed : L""), CString(L"GetFileVersionInfoSize"));
    }
}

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

#ifdef _WIN32

// A second name planted where the launcher makes or removes its files, for a file outside the
// folder that is read-only: the exclusive create refuses the name, and the delete removes the name
// only, the file keeping its bytes and its read-only attribute under the name that stays.
TEST(PlantedHardLink, NeverWrittenThroughNorMadeWritable) {
    TempCwd dir;
    fs::create_directory("outside");
    WriteFile("outside/own.txt", "the user's own file");
    ASSERT_TRUE(Env::Current()->SetFileAttributes(L"outside\\own.txt", FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(Env::Current()->CreateHardLink(L"QMSteamLauncher.new", L"outside\\own.txt"));
    FileIdentity planted;
    ASSERT_TRUE(Env::Current()->GetFileIdentity(L"QMSteamLauncher.new", &planted));
    EXPECT_EQ(planted.names, 2u);
    EXPECT_FALSE(planted.link);

    CFile file;
    EXPECT_FALSE(file.Open(L"QMSteamLauncher.new", CFile::modeCreateNew | CFile::modeWrite));
    EXPECT_TRUE(DeleteFileWithRetry(L"QMSteamLauncher.new"));

    EXPECT_FALSE(fs::exists("QMSteamLauncher.new"));
    EXPECT_EQ(ReadFile("outside/own.txt"), "the user's own file");
    DWORD attrs = Env::Current()->GetFileAttributes(L"outside\\own.txt");
    ASSERT_NE(attrs, INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(attrs & FILE_ATTRIBUTE_READONLY, 0u) << "the outside file lost its read-only bit";
    ASSERT_TRUE(file.Open(L"QMSteamLauncher.new", CFile::modeCreateNew | CFile::modeWrite));
    file.Close();
    Env::Current()->SetFileAttributes(L"outside\\own.txt", FILE_ATTRIBUTE_NORMAL);
}

namespace {

// The swap's second rename refused, as the system refuses a move for a file in use.
class NewFileCannotMoveIn : public EnvWrapper {
  public:
    explicit NewFileCannotMoveIn(CString replacement)
        : EnvWrapper(Env::Default()), m_replacement(std::move(replacement)) {}
    bool MoveFile(LPCWSTR from, LPCWSTR to) override {
        if (m_replacement == from) {
            ::SetLastError(ERROR_SHARING_VIOLATION);
            return false;
        }
        return EnvWrapper::MoveFile(from, to);
    }

  private:
    CString m_replacement;
};

// The swap of a running launcher: its file goes aside under the second name and the new one takes
// its name, the program running on; when the new one cannot move in, the image is back under its
// name, so the folder never keeps no launcher.
TEST(ReplaceRunningImage, SwapsARunningImageOrPutsItBack) {
    TempCwd dir;
    const fs::path image = qmtest::CopyProgram(QM_PROBE_PATH, dir.Path() / "QMSteamLauncher.exe");
    const fs::path replacement = dir.Path() / "QMSteamLauncher.new";
    const fs::path aside = dir.Path() / "QMSteamLauncher.tmp";
    const std::string oldBytes = ReadFile(image);
    WriteFile(replacement, "the new launcher");
    ChildProcess running(SpawnOptions::Piped({qmtest::Utf8Of(image), "wait"}));
    ASSERT_EQ(running.ReadLine(), "running");
    const CString imagePath = NativeToPath(image.string());
    const CString replacementPath = NativeToPath(replacement.string());
    const CString asidePath = NativeToPath(aside.string());

    {
        NewFileCannotMoveIn env(replacementPath);
        ScopedEnv scoped(&env);
        EXPECT_FALSE(ReplaceRunningImage(replacementPath, imagePath, asidePath));
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    EXPECT_EQ(ReadFile(image), oldBytes);
    EXPECT_FALSE(fs::exists(aside));
    EXPECT_EQ(ReadFile(replacement), "the new launcher");

    EXPECT_TRUE(ReplaceRunningImage(replacementPath, imagePath, asidePath));
    EXPECT_EQ(ReadFile(image), "the new launcher");
    EXPECT_EQ(ReadFile(aside), oldBytes);
    EXPECT_FALSE(fs::exists(replacement));
    EXPECT_FALSE(running.Ended());
}

}  // namespace

#else

// A shell copied under the parent's name starts the probe and exits before it asks.
TEST(IsParentProcess, FalseOnceTheParentHasExited) {
    TempCwd dir;
    fs::path shell = dir.Path() / "Steam.exe";
    fs::copy_file("/bin/sh", shell, fs::copy_options::overwrite_existing);
    std::string command = std::string(QM_PROBE_PATH) + " orphan-isparent Steam.exe $$ & exit 0";
    ChildProcess parent(SpawnOptions::Piped({shell.string(), "-c", command}));
    EXPECT_EQ(parent.ReadLine(), "0");
}

// Processes end all the time on a real machine, some between the listing of /proc and the
// reading of their files (the read then fails with ESRCH). The scan must take that as a process
// that is gone, not throw out of the launcher.
// The short-lived processes are spawned, not forked: a fork copies this whole process (under the
// sanitizers a large one) and holds its memory map while it does, which stalls every read of
// this process's own /proc files and made the scan crawl.
TEST(ProcessSnapshot, ProcessesEndingDuringTheScanAreSkipped) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> churn;
    for (int t = 0; t < 4; ++t)
        churn.emplace_back([&stop] {
            char program[] = "/bin/true";
            char* argv[] = {program, nullptr};
            while (!stop.load()) {
                pid_t pid = 0;
                if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) == 0)
                    waitpid(pid, nullptr, 0);
            }
        });
    std::vector<ProcessEntry> entries;
    for (int i = 0; i < 300; ++i) EXPECT_NO_THROW(Env::Current()->SnapshotProcesses(&entries));
    stop.store(true);
    for (auto& t : churn) t.join();
}

#endif
