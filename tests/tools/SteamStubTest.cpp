// Steam.exe starts the launcher as its child, with the environment Steam gives a game.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace {

using qmtest::ChildProcess;
using qmtest::ReadFile;
using qmtest::TempDir;
using qmtest::WriteFile;

struct Outcome {
    int status;
    std::string output;
};

Outcome RunSteam(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), QM_STEAM_STUB_PATH);
    ChildProcess steam(qmtest::SpawnOptions{args}.Env(env).CaptureStdout());
    std::string output = steam.ReadAll();
    return {steam.Wait(), output};
}

// The child reports what it was given: its environment, its folder, and the start name of its
// parent as the launcher's own parent check reads it.
TEST(SteamStub, StartsChildWithSteamEnvironmentInItsFolderAndStaysItsParent) {
    TempDir dir;
    std::filesystem::create_directory(dir / "game");
    const std::string child = dir / "game/launcher.sh";
    WriteFile(child,
              "#!/bin/sh\n"
              "{ echo \"$SteamAppId $SteamGameId\"; pwd; echo \"$1|$2\";\n"
              "  tr '\\0' '\\n' < /proc/$PPID/cmdline | head -n 1 | xargs basename; } > report\n",
              true);

    // Inherited values are replaced, never doubled.
    Outcome run =
        RunSteam({"--appid", "480002", child, "one arg", "two"}, {"SteamAppId=1", "SteamGameId=1"});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_EQ(run.output, "launcher exited with code 0\n");
    EXPECT_EQ(ReadFile(dir / "game/report"),
              "480002 480002\n" + dir.Path().string() + "/game\none arg|two\nSteam.exe\n");

    std::filesystem::create_directory(dir / "elsewhere");
    RunSteam({"--appid", "480001", "--cwd", dir / "elsewhere", child});
    EXPECT_EQ(ReadFile(dir / "elsewhere/report"),
              "480001 480001\n" + dir.Path().string() + "/elsewhere\n|\nSteam.exe\n");
}

TEST(SteamStub, ReportsAndReturnsTheChildsEnding) {
    struct Case {
        std::string script;
        int code;
        std::string output;
    };
    for (const Case& c : std::vector<Case>{
             {"exit 0", 0, "launcher exited with code 0\n"},
             {"exit 7", 7, "launcher exited with code 7\n"},
             {"kill -TERM $$", 128 + SIGTERM, "launcher killed by signal 15\n"},
         }) {
        Outcome run = RunSteam({"/bin/sh", "-c", c.script});
        ASSERT_TRUE(WIFEXITED(run.status)) << c.script;
        EXPECT_EQ(WEXITSTATUS(run.status), c.code) << c.script;
        EXPECT_EQ(run.output, c.output) << c.script;
    }
}

TEST(SteamStub, FailsWithoutStartingAMissingLauncherOrOnABadCommandLine) {
    Outcome missing = RunSteam({"/nonexistent/QMSteamLauncher.exe"});
    EXPECT_TRUE(WIFEXITED(missing.status) && WEXITSTATUS(missing.status) == 127);
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {}, {"--appid"}, {"--appid", "eu", "/bin/true"}, {"--bogus", "1", "/bin/true"}}) {
        Outcome bad = RunSteam(args);
        EXPECT_TRUE(WIFEXITED(bad.status) && WEXITSTATUS(bad.status) == 2) << args.size();
    }
}

// A stopped Steam.exe must not leave the launcher running on its own.
TEST(SteamStub, PassesTerminationOnToTheChild) {
    TempDir dir;
    const std::string pidFile = dir / "child.pid";
    const std::string script =
        "echo $$ > " + pidFile + ".tmp; mv " + pidFile + ".tmp " + pidFile + "; exec sleep 600";
    ChildProcess steam(
        qmtest::SpawnOptions{{QM_STEAM_STUB_PATH, "/bin/sh", "-c", script}}.CaptureStdout());
    ASSERT_TRUE(qmtest::WaitForFile(pidFile));
    const pid_t child = std::stoi(ReadFile(pidFile));
    steam.Signal(SIGTERM);
    EXPECT_EQ(steam.ReadAll(), "launcher killed by signal 15\n");
    int status = steam.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM);
    // The child was Steam.exe's and has been reaped by it, so its pid is gone.
    EXPECT_NE(kill(child, 0), 0);
}

// With --wait-all, whatever the launcher leaves running (a restarted launcher, the game
// launcher) has ended before Steam.exe does.
TEST(SteamStub, WaitAllOutlivesTheLaunchersDescendants) {
    TempDir dir;
    const std::string done = dir / "done";
    Outcome run = RunSteam({"--wait-all", "/bin/sh", "-c",
                            "(sleep 0.5; echo yes > " + done + ") >/dev/null & exit 3"});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 3);
    EXPECT_EQ(ReadFile(done), "yes\n");
}

}  // namespace
