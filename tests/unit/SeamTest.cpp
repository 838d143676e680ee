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
#include "tests/support/TempDir.h"

namespace {

// Checks how a replaceable piece is installed and removed, then that process starts and file reads
// pass through the installed Env. A scope puts its object in front until its block ends, the
// innermost one answers Current(), and Default() answers when none is installed. The later tests
// wrap PosixEnv() in a subclass that records or fails chosen calls and install it with ScopedEnv.
// Each object is declared before its scope, so it is destroyed after it and outlives its time as
// the current piece.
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

// EXPECT_DEATH runs the statement in a child process, so the expected end of the process does not
// take the test run with it.
TEST(SeamDeathTest, WindowsWithoutABackendEndTheProcessWithAMessage) {
    EXPECT_DEATH(UiBackend::Current()->IsUiThread(),
                 "window platform used before a window backend was installed");
}

// Records every start and fails it with a chosen errno (0: passes it on).
class SpawnRecorder : public EnvWrapper {
  public:
    explicit SpawnRecorder(int fail) : EnvWrapper(PosixEnv()), m_fail(fail) {}
    int SpawnProcess(const std::vector<std::string>& argv, const std::string& dir,
                     pid_t* pid) override {
        // Recorded before the result is chosen, so a start that is made to fail still shows up in
        // the lists.
        starts.push_back(argv);
        directories.push_back(dir);
        return m_fail != 0 ? m_fail : EnvWrapper::SpawnProcess(argv, dir, pid);
    }
    std::vector<std::vector<std::string>> starts;
    std::vector<std::string> directories;

  private:
    int m_fail;
};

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
    // The shell writes its file while the test runs on, so the wait must come before the read; it
    // also reaps the child.
    ASSERT_EQ(waitpid(process.pid, &status, 0), process.pid);
    EXPECT_EQ(qmtest::ReadFile(dir.Path() / "started"), dir.Path().string() + "\n");

    request.file = NativeToPath((dir.Path() / "missing").string());
    EXPECT_FALSE(ShellExecuteEx(request, &process));
}

// Fails every read (and every open for reading) with EIO.
class FailingReads : public EnvWrapper {
  public:
    FailingReads() : EnvWrapper(PosixEnv()) {}
    long ReadFile(int, void*, size_t) override {
        errno = EIO;
        return -1;
    }
    int OpenFile(const char* path, int flags, int mode) override {
        // O_RDONLY is 0 on Linux and cannot be tested as a bit, so the access mode is masked out
        // and compared.
        if ((flags & O_ACCMODE) == O_RDONLY && m_failOpens) {
            errno = EIO;
            return -1;
        }
        return EnvWrapper::OpenFile(path, flags, mode);
    }
    // Off at first, so that CFile can open the file and the error comes from the read itself.
    bool m_failOpens = false;
};

TEST(FileReads, GoThroughEnv) {
    qmtest::TempCwd dir;
    qmtest::WriteFile(dir.Path() / "data", "0123456789");
    FailingReads env;
    ScopedEnv scope(&env);
    for (UINT want : {4u, 1u << 20}) {  // through the read-ahead buffer, and past it
        CFile file(L"data", CFile::modeRead | CFile::shareDenyNone);
        std::vector<char> buffer(want);
        try {
            file.Read(buffer.data(), want);
            ADD_FAILURE() << "a failed read must throw (" << want << " bytes)";
        } catch (CFileException* e) {
            EXPECT_EQ(e->m_lOsError, EIO);
            // The exception is thrown as a pointer, and the handler that ends it has to free it.
            delete e;
        }
    }
    MappedFile mapped;
    // Succeeds although every ReadFile fails, so opening a mapping does not depend on that call;
    // the same Open fails once opens are refused.
    EXPECT_TRUE(mapped.Open(L"data", 100));
    env.m_failOpens = true;
    EXPECT_FALSE(mapped.Open(L"data", 100));
}

}  // namespace
