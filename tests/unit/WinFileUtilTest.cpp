// The file and process utilities on Windows: drive paths, the parent's name, ending a process by
// name, read-only files, a program without a version block, the swap of a running image. (The POSIX
// twins of these cases are in FileUtilPosixTest.cpp.)
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/env/Env.h"
#include "platform/file/File.h"
#include "platform/file/ImageLock.h"
#include "platform/text/Ansi.h"
#include "platform/text/WindowsApi.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "tests/unit/ModulePathEnv.h"
#include "util/FileUtil.h"

// After windows.h (WindowsApi.h), which it needs.
#include <tlhelp32.h>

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

fs::path ProbeAs(const fs::path& to) {
    fs::copy_file(qmtest::PathOf(QM_PROBE_PATH), to, fs::copy_options::overwrite_existing);
    return to;
}

TEST(WinGetModuleFolder, DrivesAndBothSeparators) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"C:\\Games\\QM\\QMSteamLauncher.exe", L"C:\\Games\\QM"},
        {L"C:\\QMSteamLauncher.exe", L"C:\\"},
        {L"C:/Games/QMSteamLauncher.exe", L"C:/Games"},
        {L"C:\\Games/QM\\QMSteamLauncher.exe", L"C:\\Games/QM"},
        {L"C:\\", L"C:"},
        {L"\\QMSteamLauncher.exe", L"\\"},
        {L"QMSteamLauncher.exe", L""},
    };
    for (const auto& c : cases) {
        CString path = c.in;
        GetModuleFolder(path);
        EXPECT_EQ(path, CString(c.out)) << ToUtf8(c.in);
    }
    ModulePathEnv env(L"D:\\Program Files\\QM\\QMSteamLauncher.exe");
    ScopedEnv scoped(&env);
    CString folder;
    GetModuleFolder(folder);
    EXPECT_EQ(folder, CString(L"D:\\Program Files\\QM"));
}

TEST(WinGetModuleFolder, RealExecutableFolder) {
    CString folder;
    GetModuleFolder(folder);
    EXPECT_EQ(qmtest::PathOf(ToUtf8(folder)), qmtest::PathOf(QM_PROBE_PATH).parent_path());
    EXPECT_NE(folder.back(), L'\\');
}

// A probe copied under the parent's name starts another probe as its child, which asks.
TEST(WinIsParentProcess, NamesTheRealParent) {
    TempCwd dir;
    struct Case {
        const char* parent;
        const char* answer;
    } cases[] = {{"Steam.exe", "1"}, {"STEAM.exe", "1"}, {"Steam.exe.bak.exe", "0"}};
    for (const auto& c : cases) {
        fs::path parent = ProbeAs(dir.Path() / c.parent);
        ChildProcess run(
            SpawnOptions::Piped({qmtest::Utf8Of(parent), "spawn", "isparent", "Steam.exe"}));
        EXPECT_EQ(run.ReadLine(), c.answer) << c.parent;
    }
}

// The ids of the processes named `name`, in the order a Toolhelp32 walk of this moment lists them.
std::vector<DWORD> WalkOrder(const std::string& name) {
    std::vector<DWORD> pids;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return pids;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (bool more = ::Process32FirstW(snapshot, &entry) != FALSE; more;
         more = ::Process32NextW(snapshot, &entry) != FALSE) {
        if (ToUtf8(entry.szExeFile) == name) pids.push_back(entry.th32ProcessID);
    }
    ::CloseHandle(snapshot);
    return pids;
}

// Each call ends one process: the first match in the system's own listing, which Wine may give
// in id order or not, so the walk and not the ids says which.
TEST(WinKillProcess, EndsTheFirstMatchInTheSystemsOrderIgnoringAsciiCase) {
    TempCwd dir;
    std::string name =
        "QMKillTarget" + std::to_string(Env::Current()->GetCurrentProcessId()) + ".exe";
    fs::path program = ProbeAs(dir.Path() / name);
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int i = 0; i < 3; ++i) {
        children.push_back(
            std::make_unique<ChildProcess>(SpawnOptions::Piped({qmtest::Utf8Of(program), "wait"})));
        ASSERT_EQ(children.back()->ReadLine(), "running");
    }
    std::vector<DWORD> walk = WalkOrder(name);
    ASSERT_EQ(walk.size(), children.size());
    auto child = [&](DWORD pid) -> ChildProcess& {
        for (auto& c : children)
            if (static_cast<DWORD>(c->pid()) == pid) return *c;
        ADD_FAILURE() << "no child " << pid;
        return *children.front();
    };

    CString upper = NativeToPath(name);
    for (auto& c : upper) c = towupper(c);
    for (size_t i = 0; i < walk.size(); ++i) {
        EXPECT_TRUE(KillProcess(upper)) << i;
        child(walk[i]).Wait();
        for (size_t later = i + 1; later < walk.size(); ++later)
            EXPECT_FALSE(child(walk[later]).Ended()) << "ended out of the walk's order: " << later;
    }
    EXPECT_NE(Log().find("?KillProcess: " + ToUtf8(upper) + "\r\n"), std::string::npos);
    EXPECT_FALSE(KillProcess(upper));
    EXPECT_FALSE(KillProcess(L"NoSuchProcess.exe"));
}

TEST(WinKillProcess, NeverEndsTheCallingProcess) {
    TempCwd dir;
    std::string name = "QMSelf" + std::to_string(Env::Current()->GetCurrentProcessId()) + ".exe";
    fs::path self = ProbeAs(dir.Path() / name);
    ChildProcess probe(SpawnOptions::Piped({qmtest::Utf8Of(self), "killprocess", name}));
    EXPECT_EQ(probe.ReadLine(), "0");
    EXPECT_EQ(probe.Wait(), 0);
}

TEST(WinDeleteFileWithRetry, MissingAndReadOnlyFiles) {
    TempCwd dir;
    EXPECT_TRUE(DeleteFileWithRetry(L"QMSteamLauncher.tmp"));
    EXPECT_FALSE(fs::exists("QMSteamLauncher.log"));

    WriteFile("QMSteamLauncher.cfg", "1.0.0.1\r\n");
    ASSERT_TRUE(Env::Current()->SetFileAttributes(L"QMSteamLauncher.cfg", FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(DeleteFileWithRetry(L".\\QMSteamLauncher.cfg"));
    EXPECT_FALSE(fs::exists("QMSteamLauncher.cfg"));
    EXPECT_NE(Log().find("] Util Delete file: (.\\QMSteamLauncher.cfg) Success!\r\n"),
              std::string::npos);
}

// A second name planted where the launcher makes or removes its files, for a file outside the
// folder that is read-only: the exclusive create refuses the name, and the delete removes the name
// only, the file keeping its bytes and its read-only attribute under the name that stays.
TEST(WinPlantedHardLink, NeverWrittenThroughNorMadeWritable) {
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

TEST(WinGetProductVersion, AnExecutableWithoutABlock) {
    TempCwd dir;
    ModulePathEnv env(NativeToPath(QM_STAMP_PATH));
    ScopedEnv scoped(&env);
    EXPECT_EQ(GetProductVersion(), CString());
    EXPECT_NE(Log().find("Get product version failed: GetFileVersionInfoSize!"), std::string::npos);
}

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
TEST(WinReplaceRunningImage, SwapsARunningImageOrPutsItBack) {
    TempCwd dir;
    const fs::path image = ProbeAs(dir.Path() / "QMSteamLauncher.exe");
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
