// The text and file layers: Windows printf rules, and Windows share modes between real
// processes.
#include <gtest/gtest.h>

#include "platform/env/Env.h"
#include "platform/file/File.h"
#include "platform/text/CString.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

TEST(CStringFormat, FollowsWindowsWideRules) {
    struct Case {
        CString got;
        const wchar_t* want;
    } cases[] = {
        {FormatString(L"%s%d%s", L"Failed (", 3, L")"), L"Failed (3)"},
        {FormatString(L"[%04d-%02d-%02d %s]", 2020, 4, 6, L"09:05:03"), L"[2020-04-06 09:05:03]"},
        {FormatString(L"%02x%02x", 10, 255), L"0aff"},
        {FormatString(L"%hs|%c|%%", "narrow", L'w'), L"narrow|w|%"},
        {FormatString(L"\x2605KillProcess: %s", L"A.exe"), L"\x2605KillProcess: A.exe"},
        {FormatString(L"%s", L""), L""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, CString(c.want));
}

using qmtest::ChildProcess;
using qmtest::ReadFile;
using qmtest::SpawnOptions;
using qmtest::TempCwd;
using qmtest::WriteFile;

TEST(CStringFormat, LongTextIsNotCut) {
    CString big(100000, L'x');
    EXPECT_EQ(FormatString(L"<%s>", big.c_str()).GetLength(), 100002);
}

TEST(CFileOpen, CauseOfAFailedOpen) {
    TempCwd dir;
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(L"missing.txt", CFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_FALSE(file.Open(L"nofolder/file.txt", CFile::modeCreate | CFile::modeWrite, &error));
    EXPECT_EQ(error.m_cause, CFileException::badPath);
    try {
        CFile thrower(L"missing.txt", CFile::modeRead);
        FAIL() << "no exception";
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_cause, CFileException::fileNotFound);
        delete e;
    }
}

// Another process holds the file with one mode; this one asks with another.
TEST(CFileShareModes, ConflictsWithAnotherProcess) {
    struct Case {
        const char* holder;
        UINT request;
        bool allowed;
    } cases[] = {
        {"exclusive", CFile::modeRead | CFile::shareDenyNone, false},
        {"exclusive",
         CFile::modeWrite | CFile::modeCreate | CFile::modeNoTruncate | CFile::shareExclusive,
         false},
        {"denywrite", CFile::modeRead | CFile::shareDenyWrite, true},
        {"denywrite", CFile::modeWrite | CFile::shareDenyNone, false},
        {"read", CFile::modeRead | CFile::shareDenyWrite, true},
        {"read", CFile::modeWrite | CFile::shareExclusive, false},
        {"write", CFile::modeRead | CFile::shareDenyWrite, false},
        {"write", CFile::modeWrite | CFile::shareDenyNone, true},
    };
    TempCwd dir;
    WriteFile("f.bin", "data");
    for (const auto& c : cases) {
        ChildProcess holder(SpawnOptions::Piped({QM_PROBE_PATH, "hold", "f.bin", c.holder}));
        ASSERT_EQ(holder.ReadLine(), "holding") << c.holder;
        CFile file;
        CFileException error;
        EXPECT_EQ(file.Open(L"f.bin", c.request, &error), c.allowed ? TRUE : FALSE)
            << c.holder << " vs " << c.request;
        if (!c.allowed) {
            EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
        }
        file.Abort();
        // Windows never deletes a file that is open.
        EXPECT_FALSE(Env::Current()->DeleteFile(L"f.bin"));
        EXPECT_EQ(Env::Current()->GetLastError(), ERROR_SHARING_VIOLATION);
        // A refused open that asked for truncation changed nothing. (Read once the holder has
        // gone: on Windows an exclusive holder refuses this reader too.)
        holder.CloseStdin();
        holder.Wait();
        EXPECT_EQ(ReadFile("f.bin"), "data");
    }
    EXPECT_TRUE(Env::Current()->DeleteFile(L"f.bin"));
}

TEST(CFileShareModes, ReleasedWhenTheHolderEnds) {
    TempCwd dir;
    WriteFile("f.bin", "x");
    ChildProcess holder(SpawnOptions::Piped({QM_PROBE_PATH, "hold", "f.bin", "exclusive"}));
    ASSERT_EQ(holder.ReadLine(), "holding");
    CFile file;
    EXPECT_FALSE(file.Open(L"f.bin", CFile::modeRead));
    holder.CloseStdin();
    holder.Wait();
    EXPECT_TRUE(file.Open(L"f.bin", CFile::modeRead));
}

TEST(MoveFile, RefusesAnExistingTarget) {
    TempCwd dir;
    WriteFile("a", "A");
    WriteFile("b", "B");
    EXPECT_FALSE(Env::Current()->MoveFile(L"a", L"b"));
    EXPECT_EQ(Env::Current()->GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReadFile("b"), "B");
    EXPECT_TRUE(Env::Current()->MoveFile(L"a", L"c"));
    EXPECT_EQ(ReadFile("c"), "A");
}

// The swap's hold on the file it checked: it follows the file through a rename, knows another
// file put under a name, and keeps no one from renaming or replacing the file.
TEST(FilePin, FollowsTheFileAcrossARenameAndKnowsAnotherOne) {
    TempCwd dir;
    CFile file;
    ASSERT_TRUE(file.Open(L"checked", CFile::modeCreate | CFile::modeWrite | CFile::shareDenyNone));
    file.Write("new", 3);
    EXPECT_TRUE(file.IsFileAt(L"checked"));
    FilePin pin = FilePin::Take(file, L"checked");
    ASSERT_TRUE(pin.IsValid());
    EXPECT_FALSE(FilePin::Take(file, L"missing").IsValid());
    file.Abort();

    WriteFile("old", "old");
    EXPECT_TRUE(Env::Current()->ReplaceFile(L"checked", L"old"));
    EXPECT_TRUE(pin.IsAt(L"old"));
    EXPECT_FALSE(pin.IsAt(L"checked"));
    // Another file, and then that file put in the pinned one's place.
    WriteFile("other", "other");
    EXPECT_FALSE(pin.IsAt(L"other"));
    EXPECT_TRUE(Env::Current()->ReplaceFile(L"other", L"old"));
    EXPECT_EQ(ReadFile("old"), "other");
    EXPECT_FALSE(pin.IsAt(L"old"));
}
