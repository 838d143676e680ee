// OpenDownloadTarget and LogFileOpenException with real files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "update/HttpDownload.h"

using testing::ElementsAre;

namespace {

// Checks what opening a download target leaves on disk, which result code it returns and which log
// lines it writes. The tests pass relative paths, so targets and log are looked up in the current
// directory that the fixture sets up. The last two tests reach causes that are awkward to provoke
// on a real disk, one by overriding CFile::Open and the other by building the exceptions directly.
class DownloadTargetTest : public testing::Test {
  protected:
    qmtest::TempCwd m_cwd;
};

TEST_F(DownloadTargetTest, ExistingFileIsReplacedByAnEmptyOneLeftOpenForWriting) {
    // The temporary stream dies at the end of this statement, so the 16 bytes are flushed and the
    // file is closed before it is replaced.
    std::ofstream("QMSteamLauncher.exe") << "the old launcher";
    CFile file;

    ASSERT_EQ(OpenDownloadTarget(file, L"./QMSteamLauncher.exe"), TARGET_OPENED);
    // Measured before the write below, so zero proves the old content is gone rather than
    // overwritten.
    EXPECT_EQ(std::filesystem::file_size("QMSteamLauncher.exe"), 0u);
    file.Write("new", 3);
    file.Close();

    EXPECT_EQ(qmtest::ReadFile("QMSteamLauncher.exe"), "new");
    EXPECT_THAT(qmtest::ReadLogMessages(),
                ElementsAre("Util Delete file: (./QMSteamLauncher.exe) Success!"));
}

TEST_F(DownloadTargetTest, MissingTargetIsCreatedWithoutALogLine) {
    CFile file;
    ASSERT_EQ(OpenDownloadTarget(file, L"QMSteamLauncher.cfg"), TARGET_OPENED);
    file.Close();
    EXPECT_TRUE(std::filesystem::exists("QMSteamLauncher.cfg"));
    // Checks for the log file itself, which is stricter than finding no messages in it.
    EXPECT_FALSE(std::filesystem::exists("QMSteamLauncher.log"));
}

TEST_F(DownloadTargetTest, FileObjectThatIsStillOpenIsClosedFirst) {
    CFile file;
    ASSERT_EQ(OpenDownloadTarget(file, L"QMSteamLauncher.cfg"), TARGET_OPENED);
    // Reuses the object without a Close; the empty .cfg below shows that the later write went to
    // the second file only.
    ASSERT_EQ(OpenDownloadTarget(file, L"QMSteamLauncher.exe"), TARGET_OPENED);
    file.Write("exe", 3);
    file.Close();

    EXPECT_EQ(qmtest::ReadFile("QMSteamLauncher.cfg"), "");
    EXPECT_EQ(qmtest::ReadFile("QMSteamLauncher.exe"), "exe");
}

TEST_F(DownloadTargetTest, MissingFolderLogsTheFailureAndItsCause) {
    CFile file;

    EXPECT_EQ(OpenDownloadTarget(file, L"./missing/QMSteamLauncher.exe"), TARGET_OPEN_FAILED);

    // A failed open must leave no handle behind, so this test has nothing to close.
    EXPECT_EQ(file.m_hFile, CFile::hFileNull);
    EXPECT_THAT(qmtest::ReadLogMessages(),
                ElementsAre("Error: Download File Open Failed!",
                            "File Open Exception : 3 - All or part of the path is invalid."));
}

// A file system that reports "file not found" for a create.
class NotFoundFile : public CFile {
  public:
    BOOL Open(LPCWSTR, UINT, CFileException* error) override {
        if (error) error->m_cause = CFileException::fileNotFound;
        return FALSE;
    }
};

TEST_F(DownloadTargetTest, FileNotFoundWritesOnlyTheFirstLine) {
    NotFoundFile file;
    EXPECT_EQ(OpenDownloadTarget(file, L"QMSteamLauncher.exe"), TARGET_OPEN_FAILED);
    // Unlike the invalid path above, this cause adds no second line.
    EXPECT_THAT(qmtest::ReadLogMessages(), ElementsAre("Error: Download File Open Failed!"));
}

TEST_F(DownloadTargetTest, CauseLinesCoverTheTableAndItsEdges) {
    // 1 and 14 are the ends of the described range; 0 and 15 lie just outside and get the fallback
    // text.
    for (int cause : {0, 1, 11, 13, 14, 15}) {
        CFileException e(cause);
        LogFileOpenException(e);
    }
    EXPECT_THAT(qmtest::ReadLogMessages(),
                ElementsAre("File Open Exception : 0 - EOCS - Can't Find Error Description.",
                            "File Open Exception : 1 - An unspecified error occurred.",
                            "File Open Exception : 11 - SHARE.EXE was not loaded, or a shared "
                            "region was locked.",
                            "File Open Exception : 13 - The disk is full.",
                            "File Open Exception : 14 - The end of file was reached.",
                            "File Open Exception : 15 - EOCS - Can't Find Error Description."));
}

}  // namespace
