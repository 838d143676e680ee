// Steam.exe starts the launcher as its child, with the environment Steam gives a game, and keeps
// one command line and one output on either system. The launcher it starts is a child that does
// what a case needs: a shell script on Linux; on Windows, which has no shell to ask, a copy of
// qm_child_report (ChildReportWin.cpp), told by its first argument.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace fs = std::filesystem;

namespace {

using qmtest::ReadFile;
using qmtest::TempDir;

using Args = std::vector<std::string>;

// The launchers Steam.exe is given, one helper per system:
//   kMissingLauncher           a launcher path with nothing there
//   kAnyLauncher               a program that would start, for command lines that must not get
//                              that far
//   PutReportingLauncher(dir)  puts a launcher in `dir` that writes "report" in its working
//                              folder: "<SteamAppId> <SteamGameId>", the folder, "<first
//                              argument>|<second argument>" and its parent's start name as the
//                              launcher's own parent check reads it; gives the launcher's name in
//                              `dir` and the arguments that come before the reported ones
//   ExitingLauncher(code)      exits with `code`
//   LeavingLauncher(ms, file)  exits 3 at once, leaving a descendant running that writes "yes\n"
//                              to `file` after `ms` milliseconds
#ifdef _WIN32
constexpr char kMissingLauncher[] = "C:\\nonexistent\\QMSteamLauncher.exe";
constexpr char kAnyLauncher[] = QM_CHILD_REPORT_PATH;

Args PutReportingLauncher(const fs::path& dir) {
    fs::copy_file(QM_CHILD_REPORT_PATH, dir / "launcher.exe");
    return {"launcher.exe", "report"};
}
Args ExitingLauncher(const std::string& code) {
    return {QM_CHILD_REPORT_PATH, "exit", code};
}
Args LeavingLauncher(int ms, const std::string& file) {
    return {QM_CHILD_REPORT_PATH, "leave", std::to_string(ms), file};
}
#else
constexpr char kMissingLauncher[] = "/nonexistent/QMSteamLauncher.exe";
constexpr char kAnyLauncher[] = "/bin/true";

// The parent's start name is the first entry of its /proc cmdline.
Args PutReportingLauncher(const fs::path& dir) {
    qmtest::WriteFile(dir / "launcher.sh", R"(#!/bin/sh
{ echo "$SteamAppId $SteamGameId"; pwd; echo "$1|$2";
  tr '\0' '\n' < /proc/$PPID/cmdline | head -n 1 | xargs basename; } > report
)",
                      true);
    return {"launcher.sh"};
}
Args ExitingLauncher(const std::string& code) {
    return {"/bin/sh", "-c", "exit " + code};
}
// Its output elsewhere: the descendant would hold Steam.exe's, which a test reads to the end.
Args LeavingLauncher(int ms, const std::string& file) {
    const std::string seconds = std::to_string(ms / 1000.0);
    return {"/bin/sh", "-c",
            "(sleep " + seconds + "; echo yes > " + file + ") >/dev/null & exit 3"};
}
#endif

Args Join(Args head, const Args& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

struct Outcome {
    long long code;
    std::string output;
};

Outcome RunSteam(Args args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), QM_STEAM_STUB_PATH);
    qmtest::ChildProcess steam(qmtest::SpawnOptions{args}.Env(std::move(env)).CaptureStdout());
    EXPECT_NE(steam.pid(), -1);
    std::string output = steam.ReadAll();
    return {steam.ExitCode(), output};
}

// The child reports what it was given: its environment, its folder, its arguments and the start
// name of its parent as the launcher's own parent check reads it.
TEST(SteamStub, StartsChildWithSteamEnvironmentInItsFolderAndStaysItsParent) {
    TempDir dir;
    const fs::path game = dir.Path() / "game";
    fs::create_directory(game);
    const Args launcher = PutReportingLauncher(game);
    Args whole = launcher;
    whole[0] = (game / launcher[0]).string();

    // Inherited values are replaced, never doubled.
    Outcome run = RunSteam(Join({"--appid", "480002"}, Join(whole, {"one arg", "two"})),
                           {"SteamAppId=1", "SteamGameId=1"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.output, "launcher exited with code 0\n");
    EXPECT_EQ(ReadFile(game / "report"),
              "480002 480002\n" + game.string() + "\none arg|two\nSteam.exe\n");

    // A relative launcher path is made whole before the child goes to another folder.
    const fs::path elsewhere = dir.Path() / "elsewhere";
    fs::create_directory(elsewhere);
    const fs::path previous = fs::current_path();
    fs::current_path(game);
    RunSteam(Join({"--appid", "480001", "--cwd", elsewhere.string()}, launcher));
    fs::current_path(previous);
    EXPECT_EQ(ReadFile(elsewhere / "report"),
              "480001 480001\n" + elsewhere.string() + "\n|\nSteam.exe\n");
}

TEST(SteamStub, ReportsAndReturnsTheChildsEnding) {
    struct Case {
        Args launcher;
        long long code;
        std::string output;
    };
    for (const Case& c : std::vector<Case>{
             {ExitingLauncher("0"), 0, "launcher exited with code 0\n"},
             {ExitingLauncher("7"), 7, "launcher exited with code 7\n"},
#ifdef _WIN32
             // An access violation's code, as a crashed launcher ends.
             {ExitingLauncher("3221225477"), 0xC0000005, "launcher exited with code 3221225477\n"},
#else
             {{"/bin/sh", "-c", "kill -TERM $$"}, 128 + SIGTERM, "launcher killed by signal 15\n"},
#endif
         }) {
        Outcome run = RunSteam(c.launcher);
        EXPECT_EQ(run.code, c.code) << c.launcher.back();
        EXPECT_EQ(run.output, c.output) << c.launcher.back();
    }
}

TEST(SteamStub, FailsWithoutStartingAMissingLauncherOrOnABadCommandLine) {
    Outcome missing = RunSteam({kMissingLauncher});
    EXPECT_EQ(missing.code, 127);
    EXPECT_EQ(missing.output, "");
    for (const Args& args : std::vector<Args>{
             {}, {"--appid"}, {"--appid", "eu", kAnyLauncher}, {"--bogus", "1", kAnyLauncher}}) {
        EXPECT_EQ(RunSteam(args).code, 2) << args.size();
    }
}

// Whatever the launcher leaves running (a restarted launcher, the game launcher) keeps running
// after it; with --wait-all Steam.exe also waits for it to end.
TEST(SteamStub, LeavesTheLaunchersDescendantsRunningAndWaitsForThemWithWaitAll) {
    TempDir dir;
    const std::string waited = dir / "waited";
    Outcome run = RunSteam(Join({"--wait-all"}, LeavingLauncher(500, waited)));
    EXPECT_EQ(run.code, 3);
    EXPECT_EQ(run.output, "launcher exited with code 3\n");
    EXPECT_EQ(ReadFile(waited), "yes\n");

    // Not reading its output: on Windows the descendant shares Steam.exe's, and holds it while it
    // runs.
    const std::string left = dir / "left";
    qmtest::ChildProcess steam(
        qmtest::SpawnOptions{Join({QM_STEAM_STUB_PATH}, LeavingLauncher(2000, left))});
    EXPECT_EQ(steam.ExitCode(), 3);
    EXPECT_FALSE(fs::exists(left)) << "Steam.exe waited without --wait-all";
    EXPECT_TRUE(qmtest::WaitForFile(left)) << "the launcher's descendant did not outlive Steam.exe";
}

#ifndef _WIN32
// A stopped Steam.exe must not leave the launcher running on its own. On Windows it passes a
// console's events on, which a program started without a console never gets (under Wine neither
// does a killed Steam.exe take its job along), so there is nothing a test can send it.
TEST(SteamStub, PassesTerminationOnToTheChild) {
    TempDir dir;
    const std::string pidFile = dir / "child.pid";
    const std::string script =
        "echo $$ > " + pidFile + ".tmp; mv " + pidFile + ".tmp " + pidFile + "; exec sleep 600";
    qmtest::ChildProcess steam(
        qmtest::SpawnOptions{{QM_STEAM_STUB_PATH, "/bin/sh", "-c", script}}.CaptureStdout());
    ASSERT_TRUE(qmtest::WaitForFile(pidFile));
    const pid_t child = std::stoi(ReadFile(pidFile));
    steam.Signal(SIGTERM);
    EXPECT_EQ(steam.ReadAll(), "launcher killed by signal 15\n");
    EXPECT_EQ(steam.ExitCode(), 128 + SIGTERM);
    // The child was Steam.exe's and has been reaped by it, so its pid is gone.
    EXPECT_NE(kill(child, 0), 0);
}
#endif

}  // namespace
