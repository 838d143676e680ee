// Another writer in the install folder between the download and the swap: it cuts the verified
// side file short, or puts another file in its place, at one of the swap's steps. The update must
// then fail the way a failed start fails: the old launcher back under its name, byte for byte, no
// second name of it left, nothing started, and the worker ends normally (no signal from a file
// that shrank under it).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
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
#include "update/MD5Checksum.h"
#include "update/SelfUpdateWorker.h"
#include "update/UpdateStatement.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFinishedExit = 72;
constexpr int kStartedExit = 73;

enum class Step { kPermissions, kFlush, kRename };
enum class Act { kTruncate, kReplace };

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
class HostileWriterEnv : public EnvWrapper {
  public:
    HostileWriterEnv(Intrusion intrusion, fs::path folder)
        : EnvWrapper(PosixEnv()), m_intrusion(intrusion), m_folder(std::move(folder)) {}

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
    bool ReplaceFile(LPCWSTR from, LPCWSTR to) override {
        bool replaced = EnvWrapper::ReplaceFile(from, to);
        if (m_intrusion.step == Step::kRename && !m_done) Intrude("QMSteamLauncher.exe");
        return replaced;
    }
    // Nothing may be started after an intrusion.
    int SpawnProcess(const std::vector<std::string>&, const std::string&, pid_t*) override {
        _exit(kStartedExit);
    }

  private:
    void Intrude(const char* name) {
        m_done = true;
        const fs::path target = m_folder / name;
        if (m_intrusion.act == Act::kTruncate) {
            fs::resize_file(target, 1000);
        } else {
            qmtest::WriteFile(m_folder / "intruder", "#!/bin/sh\necho intruder >>ran.txt\n");
            fs::permissions(m_folder / "intruder", fs::perms(0755));
            fs::rename(m_folder / "intruder", target);
        }
    }

    Intrusion m_intrusion;
    fs::path m_folder;
    bool m_done = false;
};

std::string Program(const std::string& body) {
    return "#!/bin/sh\n" + body + "\nexit 0\n#" + std::string(100 * 1024, 'p') + "\n";
}

class HostileWriter : public ::testing::TestWithParam<Intrusion> {};

TEST_P(HostileWriter, FailsTheUpdateAndKeepsTheOldLauncher) {
    const std::string oldLauncher = Program("echo old >>ran.txt");
    const std::string published = Program("echo new >>ran.txt");
    qmtest::TempCwd patch;
    qmtest::WriteFile("QMSteamLauncher.exe", published);
    qmtest::WriteFile("QMSteamLauncher.exe.MD5",
                      ToUtf8(CMD5Checksum::DigestOfFile(L"QMSteamLauncher.exe")));
    qmtest::NginxServer server(patch.Path().string());
    ASSERT_TRUE(server.Start()) << server.Error();

    qmtest::TempCwd install;
    qmtest::WriteFile("QMSteamLauncher.exe", oldLauncher);
    fs::permissions("QMSteamLauncher.exe", fs::perms(0755));
    UpdateStatement statement;
    statement.size = published.size();
    statement.sha256 = sha256::ToHex(*sha256::Of(published.data(), published.size()));

    pid_t pid = fork();
    if (pid == 0) {
        HostileWriterEnv env(GetParam(), fs::current_path());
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
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the worker ended with signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), kFinishedExit) << "a launcher was started";

    EXPECT_EQ(qmtest::ReadFile("QMSteamLauncher.exe"), oldLauncher);
    struct stat st {};
    ASSERT_EQ(stat("QMSteamLauncher.exe", &st), 0);
    EXPECT_NE(st.st_mode & S_IXUSR, 0u);
    EXPECT_EQ(st.st_nlink, 1u) << "the old launcher kept a second name";
    EXPECT_FALSE(fs::exists("QMSteamLauncher.tmp"));
    EXPECT_THAT(qmtest::ReadLogMessages(),
                testing::Contains("Failed to start the downloaded Launcher file, Restore Launcher "
                                  "file"));
}

INSTANTIATE_TEST_SUITE_P(
    Intrusions, HostileWriter,
    ::testing::Values(Intrusion{"CutShortBeforeTheModeIsSet", Step::kPermissions, Act::kTruncate},
                      Intrusion{"ReplacedBeforeTheModeIsSet", Step::kPermissions, Act::kReplace},
                      Intrusion{"CutShortAfterTheFlush", Step::kFlush, Act::kTruncate},
                      Intrusion{"ReplacedAfterTheFlush", Step::kFlush, Act::kReplace},
                      Intrusion{"CutShortJustAfterTheRename", Step::kRename, Act::kTruncate},
                      Intrusion{"ReplacedJustAfterTheRename", Step::kRename, Act::kReplace}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
