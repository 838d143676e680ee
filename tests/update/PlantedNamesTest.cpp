// Names planted where the launcher makes or removes its own files: a symbolic link or a hard
// link at the name, leading to a file outside the folder. Nothing the launcher does through such a
// name may change the file it leads to, in bytes or in mode; the name itself goes, and the
// launcher's own file is made fresh in its place.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "platform/env/Env.h"
#include "platform/file/File.h"
#include "platform/file/ImageLock.h"
#include "platform/text/Ansi.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "update/HttpDownload.h"
#include "util/FileUtil.h"

namespace {

namespace fs = std::filesystem;
using qmtest::ReadFile;
using qmtest::TempCwd;
using qmtest::TempDir;
using qmtest::WriteFile;

enum class Plant { kSymlink, kHardLink, kDanglingSymlink };

struct PlantCase {
    const char* name;
    Plant plant;
    mode_t outsideMode;
};

void PrintTo(const PlantCase& c, std::ostream* os) {
    *os << c.name;
}

mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

class PlantedName : public ::testing::TestWithParam<PlantCase> {
  protected:
    // Plants `name` in the current folder, leading to the outside file.
    void PlantAt(const char* name) {
        const PlantCase& c = GetParam();
        WriteFile(m_outsideFile, kOutsideBytes);
        ASSERT_EQ(chmod(m_outsideFile.c_str(), c.outsideMode), 0);
        switch (c.plant) {
            case Plant::kSymlink:
                fs::create_symlink(m_outsideFile, name);
                break;
            case Plant::kHardLink:
                fs::create_hard_link(m_outsideFile, name);
                break;
            case Plant::kDanglingSymlink:
                fs::create_symlink(m_outside.Path() / "not-there", name);
                break;
        }
    }

    void ExpectOutsideUntouched() {
        EXPECT_EQ(ReadFile(m_outsideFile), kOutsideBytes);
        EXPECT_EQ(ModeOf(m_outsideFile), GetParam().outsideMode);
        EXPECT_FALSE(fs::exists(m_outside.Path() / "not-there"));
    }

    static constexpr const char* kOutsideBytes = "the user's own file\n";
    TempDir m_outside;
    fs::path m_outsideFile = m_outside.Path() / "own.txt";
    TempCwd m_install;
};

TEST_P(PlantedName, DeleteRemovesTheNameOnly) {
    PlantAt("QMSteamLauncher.tmp");

    EXPECT_TRUE(DeleteFileWithRetry(L"QMSteamLauncher.tmp"));

    EXPECT_FALSE(fs::exists(fs::symlink_status("QMSteamLauncher.tmp")));
    ExpectOutsideUntouched();
}

TEST_P(PlantedName, CreateNewRefusesTheName) {
    PlantAt("QMSteamLauncher.new");
    CFile file;
    CFileException error;

    EXPECT_FALSE(
        file.Open(L"QMSteamLauncher.new", CFile::modeCreateNew | CFile::modeWrite, &error));

    ExpectOutsideUntouched();
}

TEST_P(PlantedName, DownloadTargetIsAFreshFileInThePlantedNamesPlace) {
    PlantAt("QMSteamLauncher.exe.MD5");
    CFile file;

    ASSERT_EQ(OpenDownloadTarget(file, L"QMSteamLauncher.exe.MD5"), TARGET_OPENED);
    file.Write("from the server", 15);
    file.Close();

    struct stat st {};
    ASSERT_EQ(lstat("QMSteamLauncher.exe.MD5", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(ReadFile("QMSteamLauncher.exe.MD5"), "from the server");
    ExpectOutsideUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Plants, PlantedName,
    ::testing::Values(PlantCase{"SymlinkToPrivateFile", Plant::kSymlink, 0600},
                      PlantCase{"SymlinkToReadOnlyFile", Plant::kSymlink, 0444},
                      PlantCase{"HardLinkToPrivateFile", Plant::kHardLink, 0600},
                      PlantCase{"HardLinkToReadOnlyFile", Plant::kHardLink, 0444},
                      PlantCase{"DanglingSymlink", Plant::kDanglingSymlink, 0600}),
    [](const auto& info) { return std::string(info.param.name); });

// The running image's second name, as a swap stopped between its two steps leaves it: the image
// lock (a reader that denies writing, held for the process's life) is on the very file, so the
// share test would refuse the delete for as long as the launcher runs.
TEST(RunningImageSecondName, IsRemovedAtOnceWhileTheImageStaysLocked) {
    TempCwd install;
    WriteFile("QMSteamLauncher.exe", "the running launcher");
    CFile imageLock(L"QMSteamLauncher.exe", CFile::modeRead | CFile::shareDenyWrite);
    fs::create_hard_link("QMSteamLauncher.exe", "QMSteamLauncher.tmp");

    EXPECT_TRUE(DeleteFileWithRetry(L"QMSteamLauncher.tmp"));

    EXPECT_FALSE(fs::exists("QMSteamLauncher.tmp"));
    EXPECT_EQ(ReadFile("QMSteamLauncher.exe"), "the running launcher");
    // Its only name is still refused, as on Windows.
    EXPECT_FALSE(Env::Current()->DeleteFile(L"QMSteamLauncher.exe"));
}

// Permission bits copied onto an open file reach that file, not whatever the name leads to now.
TEST(CopyPermissionsFrom, ReachesTheHeldFileNotTheName) {
    TempCwd install;
    WriteFile("model", "program");
    ASSERT_EQ(chmod("model", 0750), 0);
    CFile held;
    ASSERT_TRUE(held.Open(L"QMSteamLauncher.new", CFile::modeCreateNew | CFile::modeWrite));
    ASSERT_EQ(chmod("QMSteamLauncher.new", 0600), 0);
    fs::rename("QMSteamLauncher.new", "held");
    WriteFile("QMSteamLauncher.new", "put in its place");
    ASSERT_EQ(chmod("QMSteamLauncher.new", 0640), 0);

    EXPECT_TRUE(held.CopyPermissionsFrom(L"model"));

    EXPECT_EQ(ModeOf("held"), 0750u);
    EXPECT_EQ(ModeOf("QMSteamLauncher.new"), 0640u);
}

// The swap's rename refused: the second name it made of the running image goes with the failure.
class RenameRefused : public EnvWrapper {
  public:
    RenameRefused() : EnvWrapper(Env::Default()) {}
    bool ReplaceFile(LPCWSTR, LPCWSTR) override { return false; }
};

TEST(ReplaceRunningImage, FailedRenameLeavesNoSecondName) {
    TempCwd install;
    WriteFile("QMSteamLauncher.exe", "old");
    WriteFile("QMSteamLauncher.new", "new");
    RenameRefused env;
    ScopedEnv scoped(&env);

    EXPECT_FALSE(ReplaceRunningImage(L"QMSteamLauncher.new", L"QMSteamLauncher.exe",
                                     L"QMSteamLauncher.tmp"));

    EXPECT_FALSE(fs::exists("QMSteamLauncher.tmp"));
    EXPECT_EQ(ReadFile("QMSteamLauncher.exe"), "old");
    struct stat st {};
    ASSERT_EQ(stat("QMSteamLauncher.exe", &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
}

}  // namespace
