// Another writer in the install folder between the download and the swap: it cuts the verified
// side file short, puts another file in its place, or rewrites its bytes in place at the same
// size (a writer that ignores share modes, as one running as root does), at one of the swap's
// steps. The update must then fail the way a failed start fails: the old launcher back under its
// name, byte for byte, no second name of it left, nothing started, and the worker ends normally
// (no signal from a file that shrank under it). And a side file whose own version is not the one
// the statement names is refused as not the signed executable.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "platform/crypto/Sha256.h"
#include "platform/env/Env.h"
#include "platform/text/Ansi.h"
#include "platform/ui/fake/FakeUiBackend.h"
#include "tests/support/Files.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/VersionBlock.h"
#include "update/MD5Checksum.h"
#include "update/SelfUpdateWorker.h"
#include "update/UpdateStatement.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFinishedExit = 72;
constexpr int kStartedExit = 73;

constexpr char kSignedVersion[] = "1.0.0.2";

// kLink: the first step of the swap on Linux, after the last check of the side file's bytes and
// before the rename; the swap follows the new launcher's proof of its start, so kLink and kRename
// fall after the new launcher was started.
enum class Step { kNone, kPermissions, kFlush, kLink, kRename };
enum class Act { kTruncate, kReplace, kRewrite };

struct Intrusion {
    const char* name;
    Step step;
    Act act;
};

void PrintTo(const Intrusion& i, std::ostream* os) {
    *os << i.name;
}

// The install folder's executable is `modulePath`; at the chosen step the writer acts on the name
// the held file has then (the side name before the rename, the executable's name after it).
// Every file's version block is `version` (none: the file's own, which a script lacks).
class HostileWriterEnv : public EnvWrapper {
  public:
    HostileWriterEnv(Intrusion intrusion, fs::path folder, std::optional<std::string> version)
        : EnvWrapper(PosixEnv()),
          m_intrusion(intrusion),
          m_folder(std::move(folder)),
          m_version(std::move(version)) {}

    CString GetModuleFileName(size_t) override {
        return NativeToPath((m_folder / "QMSteamLauncher.exe").string());
    }
    bool CopyPermissions(LPCWSTR model, int fd) override {
        if (m_intrusion.step == Step::kPermissions) Intrude("QMSteamLauncher.new");
        return EnvWrapper::CopyPermissions(model, fd);
    }
    bool FlushFileBuffers(int fd) override {
        bool flushed = EnvWrapper::FlushFileBuffers(fd);
        if (m_intrusion.step == Step::kFlush && !m_done) Intrude("QMSteamLauncher.new");
        return flushed;
    }
    bool CreateHardLink(LPCWSTR name, LPCWSTR existing) override {
        if (m_intrusion.step == Step::kLink && !m_done) Intrude("QMSteamLauncher.new");
        return EnvWrapper::CreateHardLink(name, existing);
    }
    DWORD GetFileVersionInfoSize(LPCWSTR path) override {
        return m_version ? sizeof(VersionBlock) : EnvWrapper::GetFileVersionInfoSize(path);
    }
    bool GetFileVersionInfo(LPCWSTR path, DWORD size, void* data) override {
        return m_version ? qmtest::FillVersionBlock(*m_version, size, data)
                         : EnvWrapper::GetFileVersionInfo(path, size, data);
    }
    bool ReplaceFile(LPCWSTR from, LPCWSTR to) override {
        bool replaced = EnvWrapper::ReplaceFile(from, to);
        if (m_intrusion.step == Step::kRename && !m_done) Intrude("QMSteamLauncher.exe");
        return replaced;
    }
    // Nothing may be started after an intrusion, nor the old launcher again.
    int SpawnProcess(const std::vector<std::string>&, const std::string&, pid_t*) override {
        _exit(kStartedExit);
    }
    // The new launcher on probation proves its start at once and runs on; the swap follows.
    int StartChild(const std::vector<std::string>& argv, const std::string&,
                   WatchedChild* child) override {
        if (m_done) _exit(kStartedExit);
        for (const std::string& arg : argv)
            if (arg.rfind("-probation:", 0) == 0)
                qmtest::WriteFile(m_folder / "QMSteamLauncher.proof", arg.substr(11) + "\n");
        child->pid = getpid();
        return 0;
    }
    bool PollChild(WatchedChild*, ChildEnd* end) override {
        *end = ChildEnd();
        return true;
    }
    bool EndChild(WatchedChild*) override { return true; }
    void CloseChild(WatchedChild* child) override { *child = WatchedChild(); }

  private:
    void Intrude(const char* name) {
        m_done = true;
        const fs::path target = m_folder / name;
        if (m_intrusion.act == Act::kTruncate) {
            fs::resize_file(target, 1000);
        } else if (m_intrusion.act == Act::kRewrite) {
            // "echo new" becomes "echo bad": the same size, the same file, other bytes.
            std::fstream file(target, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(15);
            file.write("bad", 3);
        } else {
            qmtest::WriteFile(m_folder / "intruder", "#!/bin/sh\necho intruder >>ran.txt\n");
            fs::permissions(m_folder / "intruder", fs::perms(0755));
            fs::rename(m_folder / "intruder", target);
        }
    }

    Intrusion m_intrusion;
    fs::path m_folder;
    std::optional<std::string> m_version;
    bool m_done = false;
};

std::string Program(const std::string& body) {
    return "#!/bin/sh\n" + body + "\nexit 0\n#" + std::string(100 * 1024, 'p') + "\n";
}

// A patch server publishing `published` and an install folder holding `oldLauncher`, and the
// worker run in a child under HostileWriterEnv with a statement that names the published bytes as
// kSignedVersion; the child's exit code.
class WorkerRun {
  public:
    WorkerRun(std::string oldLauncher, std::string published)
        : m_old(std::move(oldLauncher)), m_published(std::move(published)) {}

    int Run(Intrusion intrusion, const std::optional<std::string>& version) {
        qmtest::TempCwd patch;
        qmtest::WriteFile("QMSteamLauncher.exe", m_published);
        qmtest::WriteFile("QMSteamLauncher.exe.MD5",
                          ToUtf8(CMD5Checksum::DigestOfFile(L"QMSteamLauncher.exe")));
        qmtest::NginxServer server(patch.Path().string());
        if (!server.Start()) {
            ADD_FAILURE() << server.Error();
            return -1;
        }
        fs::current_path(m_install.Path());
        qmtest::WriteFile("QMSteamLauncher.exe", m_old);
        fs::permissions("QMSteamLauncher.exe", fs::perms(0755));
        UpdateStatement statement;
        statement.version = kSignedVersion;
        statement.size = m_published.size();
        statement.sha256 = sha256::ToHex(*sha256::Of(m_published.data(), m_published.size()));

        pid_t pid = fork();
        if (pid == 0) {
            HostileWriterEnv env(intrusion, fs::current_path(), version);
            ScopedEnv scoped(&env);
            FakeUiBackend ui;
            ScopedUiBackend scopedUi(&ui);
            CSelfUpdateWorker worker;
            worker.m_strPatchBaseUrl = FromUtf8(server.Url(""));
            worker.m_trust.statement = statement;
            worker.Run();
            _exit(kFinishedExit);
        }
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
            ADD_FAILURE() << "the worker ended with signal " << WTERMSIG(status);
            return -1;
        }
        return WEXITSTATUS(status);
    }

    // The old launcher under its name, runnable, with no second name, and nothing else left.
    void ExpectOldLauncherKept() const {
        EXPECT_EQ(qmtest::ReadFile("QMSteamLauncher.exe"), m_old);
        struct stat st {};
        ASSERT_EQ(stat("QMSteamLauncher.exe", &st), 0);
        EXPECT_NE(st.st_mode & S_IXUSR, 0u);
        EXPECT_EQ(st.st_nlink, 1u) << "the old launcher kept a second name";
        EXPECT_FALSE(fs::exists("QMSteamLauncher.tmp"));
        EXPECT_FALSE(fs::exists("QMSteamLauncher.new"));
    }

  private:
    std::string m_old;
    std::string m_published;
    qmtest::TempCwd m_install;
};

class HostileWriter : public ::testing::TestWithParam<Intrusion> {};

TEST_P(HostileWriter, FailsTheUpdateAndKeepsTheOldLauncher) {
    WorkerRun run(Program("echo old >>ran.txt"), Program("echo new >>ran.txt"));
    EXPECT_EQ(run.Run(GetParam(), std::string(kSignedVersion)), kFinishedExit)
        << "a launcher was started after the intrusion";
    run.ExpectOldLauncherKept();
    const bool afterStart = GetParam().step == Step::kLink || GetParam().step == Step::kRename;
    EXPECT_THAT(
        qmtest::ReadLogMessages(),
        testing::Contains(afterStart ? "The new launcher proved itself but could not take the "
                                       "name QMSteamLauncher.exe: the update is offered again "
                                       "at the next start"
                                     : "Failed to start the downloaded Launcher file, Restore "
                                       "Launcher file"));
}

INSTANTIATE_TEST_SUITE_P(
    Intrusions, HostileWriter,
    ::testing::Values(Intrusion{"CutShortBeforeTheModeIsSet", Step::kPermissions, Act::kTruncate},
                      Intrusion{"ReplacedBeforeTheModeIsSet", Step::kPermissions, Act::kReplace},
                      Intrusion{"RewrittenBeforeTheModeIsSet", Step::kPermissions, Act::kRewrite},
                      Intrusion{"CutShortAfterTheFlush", Step::kFlush, Act::kTruncate},
                      Intrusion{"ReplacedAfterTheFlush", Step::kFlush, Act::kReplace},
                      Intrusion{"RewrittenAfterTheFlush", Step::kFlush, Act::kRewrite},
                      Intrusion{"CutShortJustBeforeTheRename", Step::kLink, Act::kTruncate},
                      Intrusion{"ReplacedJustBeforeTheRename", Step::kLink, Act::kReplace},
                      Intrusion{"RewrittenJustBeforeTheRename", Step::kLink, Act::kRewrite},
                      Intrusion{"CutShortJustAfterTheRename", Step::kRename, Act::kTruncate},
                      Intrusion{"ReplacedJustAfterTheRename", Step::kRename, Act::kReplace},
                      Intrusion{"RewrittenJustAfterTheRename", Step::kRename, Act::kRewrite}),
    [](const auto& info) { return std::string(info.param.name); });

// The side file's own version against the statement's: only the signed version is swapped in;
// another one, or none, takes the path of a signature that does not hold.
TEST(SideFileVersion, OnlyTheSignedVersionIsInstalled) {
    struct Case {
        const char* name;
        std::optional<std::string> version;
        bool installs;
    };
    for (const Case& c : {Case{"the signed version", std::string(kSignedVersion), true},
                          Case{"another version", std::string("1.0.0.3"), false},
                          Case{"no version block", std::nullopt, false}}) {
        SCOPED_TRACE(c.name);
        const std::string published = Program("echo new >>ran.txt");
        WorkerRun run(Program("echo old >>ran.txt"), published);
        int code = run.Run(Intrusion{"none", Step::kNone, Act::kRewrite}, c.version);
        if (c.installs) {
            EXPECT_EQ(code, kFinishedExit);
            EXPECT_EQ(qmtest::ReadFile("QMSteamLauncher.exe"), published);
            EXPECT_THAT(qmtest::ReadLogMessages(),
                        testing::Contains("The new launcher proved itself: it takes the name "
                                          "QMSteamLauncher.exe"));
            continue;
        }
        EXPECT_EQ(code, kFinishedExit) << "a launcher was started";
        run.ExpectOldLauncherKept();
        auto log = qmtest::ReadLogMessages();
        EXPECT_THAT(log, testing::Contains("Update refused: the executable is not the one the "
                                           "signed statement names"));
        EXPECT_THAT(log, testing::Contains("Failed to check the signature of QMSteamLauncher.exe"));
        EXPECT_THAT(log,
                    testing::Contains("Failed to download Launcher file, Restore Launcher file"));
    }
}

}  // namespace
