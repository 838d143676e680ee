// The replaceable platform pieces: one shape for all of them, and the calls that must go through
// Env so that a test can record or fail them (process start, file reads).
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "platform/env/Env.h"
#include "platform/file/File.h"
#include "platform/file/MappedFile.h"
#include "platform/process/ShellExecute.h"
#include "platform/text/Ansi.h"
#include "platform/ui/UiBackend.h"
#include "tests/support/Files.h"
#include "tests/support/SpawnRecorder.h"
#include "tests/support/TempDir.h"

namespace {

struct Piece : Seam<Piece> {
    explicit Piece(int id) : id(id) {}
    static Piece* Default() {
        static Piece fallback(0);
        return &fallback;
    }
    int id;
};

TEST(Seam, ScopesNestAndRestoreTheDefault) {
    EXPECT_EQ(Piece::Current()->id, 0);
    EXPECT_FALSE(Piece::Installed());
    Piece outer(1), inner(2);
    {
        Scoped<Piece> a(&outer);
        EXPECT_EQ(Piece::Current()->id, 1);
        {
            Scoped<Piece> b(&inner);
            EXPECT_EQ(Piece::Current()->id, 2);
        }
        EXPECT_EQ(Piece::Current()->id, 1);
        EXPECT_TRUE(Piece::Installed());
    }
    EXPECT_EQ(Piece::Current()->id, 0);
    EXPECT_FALSE(Piece::Installed());
}

TEST(SeamDeathTest, WindowsWithoutABackendEndTheProcessWithAMessage) {
    EXPECT_DEATH(UiBackend::Current()->IsUiThread(),
                 "window platform used before a window backend was installed");
}

using qmtest::SpawnRecorder;

TEST(ShellExecuteEx, StartsThroughEnvWithEachArgumentAsGiven) {
    ShellExecuteRequest request;
    request.file = L"/no/such/Game Launcher.exe";
    request.arguments = {L"/id:a b", L"/pass:\"q\"\u00e9", L""};
    request.directory = L"/tmp";
    for (int fail : {ENOENT, EACCES}) {
        SpawnRecorder env(fail);
        ScopedEnv scope(&env);
        ProcessHandle process;
        EXPECT_FALSE(ShellExecuteEx(request, &process)) << fail;
        EXPECT_EQ(process.pid, -1);
        ASSERT_EQ(env.starts.size(), 1u);
        EXPECT_EQ(env.starts[0], (std::vector<std::string>{"/no/such/Game Launcher.exe", "/id:a b",
                                                           "/pass:\"q\"\xc3\xa9", ""}));
        EXPECT_EQ(env.directories[0], "/tmp");
    }
}

TEST(ShellExecuteEx, DefaultEnvStartsARealProgramAndRefusesAMissingOne) {
    qmtest::TempCwd dir;
    ShellExecuteRequest request;
    request.file = L"/bin/sh";
    request.arguments = {L"-c", L"pwd > started"};
    request.directory = NativeToPath(dir.Path().string());
    ProcessHandle process;
    ASSERT_TRUE(ShellExecuteEx(request, &process));
    EXPECT_GT(process.pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(process.pid, &status, 0), process.pid);
    EXPECT_EQ(qmtest::ReadFile(dir.Path() / "started"), dir.Path().string() + "\n");

    request.file = NativeToPath((dir.Path() / "missing").string());
    EXPECT_FALSE(ShellExecuteEx(request, &process));
}

}  // namespace
