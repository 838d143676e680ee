// QMLauncher.exe records how it was started, on either system; the launcher's tests rely on that
// record.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "GameRecord.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace {

using qmtest::TempDir;

long long RunGame(const std::vector<std::string>& args, const std::string& cwd,
                  std::vector<std::string> env) {
    std::vector<std::string> argv = {QM_GAME_LAUNCHER_STUB_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    env.push_back("QM_GAME_NO_WINDOW=1");
    qmtest::ChildProcess game(qmtest::SpawnOptions{argv}.Env(env).Cwd(cwd));
    EXPECT_NE(game.pid(), -1);
    return game.ExitCode();
}

// Each value must come back as exactly the one argument it was, whatever it holds (on Windows,
// through the quoting of one command line).
TEST(GameLauncherStub, RecordsEachArgumentWholeWithItsFolder) {
    TempDir dir;
    const std::vector<std::string> args = {
        "/id:player \"one\" /pass:evil", "/pass:p w\"d /steam", "/steam", "a\\b\\nc",
        "ends with a backslash\\",       "line\nbreak\r",       "",       "J\xc3\xbcrgen"};
    const std::string record = dir / "record.txt";
    EXPECT_EQ(RunGame(args, dir.Path().string(), {"QM_GAME_RECORD=" + record}), 0);

    qmtools::GameRecord read;
    ASSERT_TRUE(qmtools::ReadGameRecord(record, read)) << qmtest::ReadFile(record);
    EXPECT_EQ(read.args, args);
    EXPECT_EQ(read.cwd, dir.Path().string());
    EXPECT_GT(read.timeMs, 1600000000000);
    // Nothing but the record itself is left behind in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(GameLauncherStub, RecordsInItsWorkingFolderByDefault) {
    TempDir dir;
    EXPECT_EQ(RunGame({"/steam", "/SteamKey:KEY-1"}, dir.Path().string(), {"QM_GAME_RECORD="}), 0);
    qmtools::GameRecord read;
    ASSERT_TRUE(qmtools::ReadGameRecord(dir / "QMLauncher.record.txt", read));
    EXPECT_EQ(read.args, (std::vector<std::string>{"/steam", "/SteamKey:KEY-1"}));
}

TEST(GameLauncherStub, FailsWhenTheRecordCannotBeWritten) {
    TempDir dir;
    EXPECT_EQ(RunGame({"/steam"}, dir.Path().string(),
                      {"QM_GAME_RECORD=" + (dir.Path() / "no" / "such" / "file").string()}),
              1);
}

}  // namespace
