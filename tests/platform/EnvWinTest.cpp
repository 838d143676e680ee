// The Win32 Env and file classes against the system itself: its share modes, the running image's
// rule, replace and hard link, process listing, ending and start, version blocks read and
// restamped.
#include <gtest/gtest.h>
#include <io.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/env/Env.h"
#include "platform/file/File.h"
#include "platform/file/MappedFile.h"
#include "platform/text/Ansi.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/ScopedEnvVar.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

using qmtest::ReadFile;
using qmtest::TempCwd;
using qmtest::WriteFile;

namespace {

Env* Sys() {
    return Env::Current();
}

CString Wide(const fs::path& path) {
    return path.wstring();
}

// Two opens of one file by the same process: the system decides by the first one's access and
// sharing against the second's, as it would between two processes.
TEST(WinShareModes, SecondOpenAllowedOrRefused) {
    constexpr UINT R = CFile::modeRead, W = CFile::modeWrite, RW = CFile::modeReadWrite;
    struct Case {
        UINT first;
        UINT second;
        bool allowed;
    } cases[] = {
        {R | CFile::shareDenyNone, R | CFile::shareDenyNone, true},
        {R | CFile::shareDenyNone, W | CFile::shareDenyNone, true},
        {R | CFile::shareDenyWrite, R | CFile::shareDenyWrite, true},
        {R | CFile::shareDenyWrite, W | CFile::shareDenyNone, false},
        // Only the access the first one holds counts, not what the second would share.
        {R | CFile::shareDenyWrite, R | CFile::shareDenyNone, true},
        {R | CFile::shareDenyRead, R | CFile::shareDenyNone, false},
        {R | CFile::shareDenyRead, W | CFile::shareDenyNone, true},
        {R | CFile::shareDenyRead, W | CFile::shareDenyRead, false},
        {W | CFile::shareDenyRead, W | CFile::shareDenyNone, true},
        {W | CFile::shareDenyNone, R | CFile::shareDenyWrite, false},
        {R | CFile::shareExclusive, R | CFile::shareDenyNone, false},
        {RW | CFile::shareExclusive, R | CFile::shareDenyNone, false},
        {R | CFile::shareDenyNone, RW | CFile::shareExclusive, false},
        {R | CFile::shareCompat, R | CFile::shareCompat, false},
        // A refused create that would truncate leaves the file as it was (checked below).
        {R | CFile::shareDenyWrite, W | CFile::modeCreate | CFile::shareDenyNone, false},
    };
    TempCwd dir;
    for (const auto& c : cases) {
        WriteFile("f.bin", "data");
        CFile first;
        ASSERT_TRUE(first.Open(L"f.bin", c.first));
        CFile second;
        CFileException error;
        EXPECT_EQ(second.Open(L"f.bin", c.second, &error), c.allowed ? TRUE : FALSE)
            << std::hex << c.first << " then " << c.second;
        if (!c.allowed) {
            EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
            EXPECT_EQ(error.m_lOsError, static_cast<LONG>(ERROR_SHARING_VIOLATION));
        }
        second.Abort();
        first.Close();
        EXPECT_EQ(ReadFile("f.bin"), "data");
    }
}

// An open file (the file classes never share deletion) can be neither deleted nor renamed; one
// opened with FILE_SHARE_DELETE can be both while it stays readable.
TEST(WinShareModes, DeleteAndRenameWhileOpen) {
    TempCwd dir;
    WriteFile("held.bin", "x");
    {
        CFile held(L"held.bin", CFile::modeRead | CFile::shareDenyNone);
        EXPECT_FALSE(Sys()->DeleteFile(L"held.bin"));
        EXPECT_EQ(Sys()->GetLastError(), ERROR_SHARING_VIOLATION);
        EXPECT_FALSE(Sys()->MoveFile(L"held.bin", L"moved.bin"));
        EXPECT_EQ(Sys()->GetLastError(), ERROR_SHARING_VIOLATION);
        EXPECT_TRUE(fs::exists("held.bin"));
    }
    int fd = Sys()->OpenFile("held.bin", 0, FILE_SHARE_READ | FILE_SHARE_DELETE);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(Sys()->MoveFile(L"held.bin", L"moved.bin"));
    char c = 0;
    EXPECT_EQ(Sys()->ReadFile(fd, &c, 1), 1);
    EXPECT_EQ(c, 'x');
    EXPECT_TRUE(Sys()->DeleteFile(L"moved.bin"));
    // The descriptor closes through the runtime with its handle; the deletion is then complete.
    EXPECT_EQ(_close(fd), 0);
    EXPECT_FALSE(fs::exists("moved.bin"));
}

TEST(WinShareModes, ReadOnlyFilesAndFolders) {
    TempCwd dir;
    WriteFile("ro.txt", "1");
    ASSERT_TRUE(Sys()->SetFileAttributes(L"ro.txt", FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(Sys()->GetFileAttributes(L"ro.txt") & FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(Sys()->DeleteFile(L"ro.txt"));
    EXPECT_EQ(Sys()->GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(Sys()->SetFileAttributes(L"ro.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(Sys()->DeleteFile(L"ro.txt"));

    fs::create_directory("folder");
    EXPECT_TRUE(Sys()->GetFileAttributes(L"folder") & FILE_ATTRIBUTE_DIRECTORY);
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(L"folder", CFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, CFileException::accessDenied);
    EXPECT_EQ(Sys()->GetFileAttributes(L"missing"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(Sys()->GetLastError(), ERROR_FILE_NOT_FOUND);
}

// The system's own image lock: a running program's file can be renamed (the self-update moves
// the running launcher aside) and given a second name, but neither deleted nor replaced; once it
// has ended, it can.
TEST(WinRunningImage, RenamedButNotDeletedOrReplaced) {
    TempCwd dir;
    fs::path image = qmtest::CopyProgram(QM_PROBE_PATH, dir.Path() / "Running.exe");
    WriteFile(dir.Path() / "New.exe", "new");
    qmtest::ChildProcess running(qmtest::SpawnOptions::Piped({qmtest::Utf8Of(image), "wait"}));
    ASSERT_EQ(running.ReadLine(), "running");

    EXPECT_FALSE(Sys()->DeleteFile(L"Running.exe"));
    EXPECT_EQ(Sys()->GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(Sys()->ReplaceFile(L"New.exe", L"Running.exe"));
    EXPECT_EQ(Sys()->GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(Sys()->CreateHardLink(L"Second.exe", L"Running.exe"));
    EXPECT_TRUE(Sys()->MoveFile(L"Running.exe", L"Running.tmp"));
    EXPECT_FALSE(Sys()->DeleteFile(L"Running.tmp"));
    // The process keeps the name it was started under (the update's hand-over ends the old
    // launcher by that name after it has been moved aside).
    std::vector<ProcessEntry> entries;
    ASSERT_TRUE(Sys()->SnapshotProcesses(&entries));
    CString listedAs;
    for (const auto& e : entries)
        if (e.pid == static_cast<DWORD>(running.pid())) listedAs = e.exeName;
    EXPECT_EQ(listedAs, CString(L"Running.exe"));
    // The name is free again: a new program can take it while the old one runs on.
    EXPECT_TRUE(Sys()->MoveFile(L"New.exe", L"Running.exe"));
    EXPECT_EQ(ReadFile("Running.exe"), "new");

    running.CloseStdin();
    running.Wait();
    EXPECT_TRUE(Sys()->DeleteFile(L"Running.tmp"));
    EXPECT_TRUE(Sys()->DeleteFile(L"Second.exe"));
}

TEST(WinFiles, ReplaceHardLinkAndFlush) {
    TempCwd dir;
    WriteFile("old", "old");
    WriteFile("new", "new");
    EXPECT_TRUE(Sys()->ReplaceFile(L"new", L"old"));
    EXPECT_EQ(ReadFile("old"), "new");
    EXPECT_FALSE(fs::exists("new"));
    EXPECT_FALSE(Sys()->ReplaceFile(L"new", L"old"));
    EXPECT_EQ(Sys()->GetLastError(), ERROR_FILE_NOT_FOUND);

    EXPECT_TRUE(Sys()->CreateHardLink(L"second", L"old"));
    {
        CFile writer(L"second", CFile::modeWrite | CFile::modeCreate | CFile::shareDenyNone);
        writer.Write("through", 7);
    }
    EXPECT_EQ(ReadFile("old"), "through");
    EXPECT_FALSE(Sys()->CreateHardLink(L"second", L"old"));
    EXPECT_EQ(Sys()->GetLastError(), ERROR_ALREADY_EXISTS);

    {
        CFile held(L"second", CFile::modeRead | CFile::shareDenyNone);
        EXPECT_TRUE(held.CopyPermissionsFrom(L"old"));
    }
    EXPECT_TRUE(Sys()->FlushFolder(L""));
    EXPECT_TRUE(Sys()->FlushFolder(Wide(dir.Path())));
    EXPECT_FALSE(Sys()->FlushFolder(L"no-such-folder"));
}

TEST(WinFiles, FileClassesOnTheSystemsHandles) {
    TempCwd dir;
    {
        CStdioFile out(L"lines.txt", CFile::modeWrite | CFile::modeCreate);
        out.WriteString(L"first\r\nsecond\n");
        EXPECT_EQ(out.GetLength(), 14u);
        out.Flush();
    }
    CStdioFile in(L"lines.txt", CFile::modeRead);
    EXPECT_EQ(in.GetFilePath(), Wide(fs::current_path() / "lines.txt"));
    CString line;
    ASSERT_TRUE(in.ReadString(line));
    EXPECT_EQ(line, CString(L"first"));
    EXPECT_EQ(in.GetPosition(), 7u);
    EXPECT_EQ(in.Seek(-7, CFile::end), 7u);
    ASSERT_TRUE(in.ReadString(line));
    EXPECT_EQ(line, CString(L"second"));
    EXPECT_FALSE(in.ReadString(line));
    try {
        in.Seek(-100, CFile::begin);
        ADD_FAILURE() << "a seek before the start must throw";
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_cause, CFileException::badSeek);
        delete e;
    }
    CFile missing;
    CFileException error;
    EXPECT_FALSE(missing.Open(L"nofolder\\file.txt", CFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, CFileException::badPath);
    EXPECT_EQ(error.m_lOsError, static_cast<LONG>(ERROR_PATH_NOT_FOUND));
}

TEST(WinProcesses, SnapshotTerminateAndTheCallingProcess) {
    TempCwd dir;
    std::string name = "QMSnapTarget" + std::to_string(Sys()->GetCurrentProcessId()) + ".exe";
    fs::path program = qmtest::CopyProgram(QM_PROBE_PATH, dir.Path() / name);
    qmtest::ChildProcess child(qmtest::SpawnOptions::Piped({qmtest::Utf8Of(program), "wait"}));
    ASSERT_EQ(child.ReadLine(), "running");

    std::vector<ProcessEntry> entries;
    ASSERT_TRUE(Sys()->SnapshotProcesses(&entries));
    const ProcessEntry* found = nullptr;
    const ProcessEntry* self = nullptr;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].pid == static_cast<DWORD>(child.pid())) found = &entries[i];
        if (entries[i].pid == Sys()->GetCurrentProcessId()) self = &entries[i];
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(ToUtf8(found->exeName), name);
    EXPECT_EQ(found->parentPid, Sys()->GetCurrentProcessId());
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(ToUtf8(self->exeName),
              qmtest::Utf8Of(qmtest::PathOf(ToUtf8(Sys()->GetModuleFileName(4096))).filename()));

    EXPECT_TRUE(Sys()->TerminateProcess(static_cast<DWORD>(child.pid()), 7));
    EXPECT_EQ(child.Wait(), 7);
}

// Each argument reaches the started program exactly, whatever it holds.
TEST(WinProcesses, SpawnPassesEachArgumentExactly) {
    TempCwd dir;
    fs::path program = qmtest::CopyProgram(QM_PROBE_PATH, dir.Path() / "Game Launcher.exe");
    fs::create_directory(dir.Path() / "work dir");
    std::vector<std::string> args = {
        "plain",        "two words",  "",
        "\"quoted\"",   "trailing\\", "back\\\\slash\\\"",
        "tab\there",    "/id:a b",    "\xc3\xa9t\xc3\xa9 \xe2\x98\x85",
        "a\\\\\"b c\\",
    };
    std::vector<std::string> argv = {qmtest::Utf8Of(program), "args", "seen.txt"};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = 0;
    ASSERT_EQ(Sys()->SpawnProcess(argv, qmtest::Utf8Of(dir.Path() / "work dir"), &pid), 0);
    EXPECT_GT(pid, 0);
    // The probe writes relative to its working folder, which proves the folder too.
    fs::path seen = dir.Path() / "work dir" / "seen.txt";
    ASSERT_TRUE(qmtest::WaitForFile(seen));
    std::string expected;
    for (const auto& a : args) expected += a + '\0';
    EXPECT_TRUE(qmtest::WaitUntil([&] { return ReadFile(seen) == expected; })) << ReadFile(seen);

    EXPECT_NE(Sys()->SpawnProcess({qmtest::Utf8Of(dir.Path() / "missing.exe")}, "", &pid), 0);
}

TEST(WinModule, PathTruncationClockAndDebugOutput) {
    CString full = Sys()->GetModuleFileName(4096);
    EXPECT_EQ(qmtest::PathOf(ToUtf8(full)).filename(), "platform_tests.exe");
    CString cut = Sys()->GetModuleFileName(10);
    EXPECT_EQ(cut, full.substr(0, 9));

    // Milliseconds: the tick clock moves by a sleep's length, give or take its coarse steps.
    DWORD before = Sys()->GetTickCount();
    Sys()->Sleep(200);
    EXPECT_GE(Sys()->GetTickCount() - before, 150u);
    std::tm now{};
    ASSERT_TRUE(Sys()->GetLocalTime(&now));
    EXPECT_GE(now.tm_year, 120);

    TempCwd dir;
    qmtest::ScopedEnvVar sink("QM_DEBUG_OUTPUT", qmtest::Utf8Of(dir.Path() / "debug.txt"));
    OutputDebugStringW(L"Steam SDK Init start");
    OutputDebugStringW(L"caf\xe9 \x2605");
    EXPECT_EQ(ReadFile(dir.Path() / "debug.txt"),
              "Steam SDK Init start\ncaf\xc3\xa9 \xe2\x98\x85\n");
}

// The stamp gives a copy another version and keeps the rest of its block; a program without a
// block is refused and no output appears.
TEST(WinVersion, StampedCopyReportsTheNewVersion) {
    TempCwd dir;
    std::string copy = qmtest::Utf8Of(dir.Path() / "probe2.exe");
    qmtest::ChildProcess stamp(
        qmtest::SpawnOptions({QM_STAMP_PATH, QM_PROBE_PATH, copy, "1.0.0.2"}));
    ASSERT_EQ(stamp.Wait(), 0);

    CString path = NativeToPath(copy);
    DWORD size = Sys()->GetFileVersionInfoSize(path);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(Sys()->GetFileVersionInfo(path, size, block.data()));
    auto text = [&](LPCWSTR key) {
        void* value = nullptr;
        UINT length = 0;
        std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
        if (!::VerQueryValueW(block.data(), query.c_str(), &value, &length) || !value)
            return std::string("(none)");
        return ToUtf8(static_cast<const wchar_t*>(value));
    };
    EXPECT_EQ(text(L"ProductVersion"), "1.0.0.2");
    EXPECT_EQ(text(L"FileVersion"), "1.0.0.2");
    EXPECT_EQ(text(L"ProductName"), "QMSteamLauncher");
    EXPECT_EQ(text(L"OriginalFilename"), "QMSteamLauncher.exe");
    VS_FIXEDFILEINFO fixed{};
    ASSERT_TRUE(Sys()->VerQueryRoot(block.data(), size, &fixed));
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0x00000002u);
    EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_APP));

    std::string refused = qmtest::Utf8Of(dir.Path() / "stamp2.exe");
    qmtest::ChildProcess noBlock(
        qmtest::SpawnOptions({QM_STAMP_PATH, QM_STAMP_PATH, refused, "1.0.0.2"}).QuietStderr());
    EXPECT_EQ(noBlock.Wait(), 1);
    EXPECT_FALSE(fs::exists(qmtest::PathOf(refused)));
    EXPECT_FALSE(fs::exists(qmtest::PathOf(refused + ".stamping")));
}

}  // namespace
