// Steam.exe for Windows starts the launcher as its child, with the environment Steam gives a game,
// and keeps the Linux stand-in's command line and output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/text/ApiTypes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace {

using qmtest::ReadFile;
using qmtest::TempDir;

struct Outcome {
    DWORD code;
    std::string output;
};

Outcome RunSteam(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), QM_STEAM_STUB_PATH);
    qmtest::ChildProcess steam(qmtest::SpawnOptions{args}.Env(std::move(env)).CaptureStdout());
    EXPECT_NE(steam.pid(), -1);
    std::string output = steam.ReadAll();
    return {static_cast<DWORD>(steam.Wait()), output};
}

// The child reports what it was given: its environment, its folder, its arguments and the exe
// name of its parent as the launcher's own parent check reads it.
TEST(SteamStubOnWindows, StartsChildWithSteamEnvironmentInItsFolderAndStaysItsParent) {
    TempDir dir;
    std::filesystem::create_directory(dir.Path() / "game");
    const std::string child = (dir.Path() / "game" / "launcher.exe").string();
    std::filesystem::copy_file(QM_CHILD_REPORT_PATH, child);

    // Inherited values are replaced, never doubled.
    Outcome run = RunSteam({"--appid", "480002", child, "report", "one arg", "two"},
                           {"SteamAppId=1", "SteamGameId=1"});
    EXPECT_EQ(run.code, 0u);
    EXPECT_EQ(run.output, "launcher exited with code 0\n");
    EXPECT_EQ(ReadFile(dir.Path() / "game" / "report"),
              "480002 480002\n" + (dir.Path() / "game").string() + "\none arg|two\nSteam.exe\n");

    // A relative launcher path is made whole before the child goes to another folder.
    std::filesystem::create_directory(dir.Path() / "elsewhere");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path() / "game");
    RunSteam({"--appid", "480001", "--cwd", (dir.Path() / "elsewhere").string(), "launcher.exe",
              "report"});
    std::filesystem::current_path(previous);
    EXPECT_EQ(ReadFile(dir.Path() / "elsewhere" / "report"),
              "480001 480001\n" + (dir.Path() / "elsewhere").string() + "\n|\nSteam.exe\n");
}

TEST(SteamStubOnWindows, ReportsAndReturnsTheChildsEnding) {
    struct Case {
        std::string code;
        DWORD exitCode;
    };
    // The last is an access violation's code, as a crashed launcher ends.
    for (const Case& c : std::vector<Case>{{"0", 0}, {"7", 7}, {"3221225477", 0xC0000005}}) {
        Outcome run = RunSteam({QM_CHILD_REPORT_PATH, "exit", c.code});
        EXPECT_EQ(run.code, c.exitCode) << c.code;
        EXPECT_EQ(run.output, "launcher exited with code " + c.code + "\n");
    }
}

TEST(SteamStubOnWindows, FailsWithoutStartingAMissingLauncherOrOnABadCommandLine) {
    Outcome missing = RunSteam({"C:\\nonexistent\\QMSteamLauncher.exe"});
    EXPECT_EQ(missing.code, 127u);
    EXPECT_EQ(missing.output, "");
    for (std::vector<std::string> args :
         std::vector<std::vector<std::string>>{{},
                                               {"--appid"},
                                               {"--appid", "eu", QM_CHILD_REPORT_PATH},
                                               {"--bogus", "1", QM_CHILD_REPORT_PATH}}) {
        EXPECT_EQ(RunSteam(args).code, 2u) << args.size();
    }
}

// Whatever the launcher leaves running (a restarted launcher, the game launcher) keeps running
// after it; with --wait-all Steam.exe also waits for it to end.
TEST(SteamStubOnWindows, LeavesTheLaunchersDescendantsRunningAndWaitsForThemWithWaitAll) {
    TempDir dir;
    const std::string waited = dir / "waited";
    Outcome run = RunSteam({"--wait-all", QM_CHILD_REPORT_PATH, "leave", "500", waited});
    EXPECT_EQ(run.code, 3u);
    EXPECT_EQ(run.output, "launcher exited with code 3\n");
    EXPECT_EQ(ReadFile(waited), "yes\n");

    // Not reading its output: the descendant shares Steam.exe's, and holds it while it runs.
    const std::string left = dir / "left";
    qmtest::ChildProcess steam(
        qmtest::SpawnOptions{{QM_STEAM_STUB_PATH, QM_CHILD_REPORT_PATH, "leave", "2000", left}});
    EXPECT_EQ(steam.Wait(), 3);
    EXPECT_FALSE(std::filesystem::exists(left)) << "Steam.exe waited without --wait-all";
    EXPECT_TRUE(qmtest::WaitForFile(left)) << "the launcher's descendant did not outlive Steam.exe";
}

}  // namespace
