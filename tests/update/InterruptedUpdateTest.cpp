// An update stopped at any file step: a child process runs the self-update's worker and ends at
// once, as a kill would end it, before its Nth file operation (open, write, flush, delete,
// rename, link, permission change). After each stop the folder must hold a runnable
// QMSteamLauncher.exe that is the old launcher or the verified new one, byte for byte, and the
// next start's clean-up must leave nothing else behind. N runs from 1 until the worker gets to
// its end without being stopped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/crypto/Ed25519.h"
#include "platform/crypto/Sha256.h"
#include "platform/env/Env.h"
#include "platform/text/Ansi.h"
#include "platform/ui/fake/FakeUiBackend.h"
#include "tests/support/Files.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/VersionBlock.h"
#include "tests/util/ModulePathEnv.h"
#include "update/LauncherSignature.h"
#include "update/LauncherSwap.h"
#include "update/MD5Checksum.h"
#include "update/SelfUpdateWorker.h"
#include "update/UpdateStatement.h"
#include "util/FileUtil.h"

namespace {

namespace fs = std::filesystem;

constexpr int kStoppedExit = 71;
constexpr int kFinishedExit = 72;
constexpr char kPublishedVersion[] = "1.0.0.2";

// Ends the process before the Nth file operation, as a kill between two operations would.
class StopAtStepEnv : public EnvWrapper {
  public:
    StopAtStepEnv(int stopAt, CString modulePath)
        : EnvWrapper(PosixEnv()), m_stopAt(stopAt), m_modulePath(std::move(modulePath)) {}

    // The install folder is the running executable's: here the test's install folder.
    CString GetModuleFileName(size_t) override { return m_modulePath; }

    int OpenFile(const char* p, int flags, int mode) override {
        Step();
        return EnvWrapper::OpenFile(p, flags, mode);
    }
    long WriteFile(int fd, const void* d, size_t n) override {
        Step();
        return EnvWrapper::WriteFile(fd, d, n);
    }
    bool FlushFileBuffers(int fd) override {
        Step();
        return EnvWrapper::FlushFileBuffers(fd);
    }
    bool DeleteFile(LPCWSTR p) override {
        Step();
        return EnvWrapper::DeleteFile(p);
    }
    bool MoveFile(LPCWSTR f, LPCWSTR t) override {
        Step();
        return EnvWrapper::MoveFile(f, t);
    }
    bool CopyPermissions(LPCWSTR m, int fd) override {
        Step();
        return EnvWrapper::CopyPermissions(m, fd);
    }
    bool RemoveName(LPCWSTR p) override {
        Step();
        return EnvWrapper::RemoveName(p);
    }
    bool CreateHardLink(LPCWSTR n, LPCWSTR e) override {
        Step();
        return EnvWrapper::CreateHardLink(n, e);
    }
    bool ReplaceFile(LPCWSTR f, LPCWSTR t) override {
        Step();
        return EnvWrapper::ReplaceFile(f, t);
    }
    bool FlushFolder(LPCWSTR f) override {
        Step();
        return EnvWrapper::FlushFolder(f);
    }
    // A new launcher started on probation; the test waits for its end, which is not the worker's.
    int StartChild(const std::vector<std::string>& argv, const std::string& dir,
                   WatchedChild* child) override {
        qmtest::WriteFile("started.txt", "");
        return EnvWrapper::StartChild(argv, dir, child);
    }
    // The scripts standing in for launchers carry no version block: each answers as the version
    // the statement names.
    DWORD GetFileVersionInfoSize(LPCWSTR) override { return sizeof(VersionBlock); }
    bool GetFileVersionInfo(LPCWSTR, DWORD size, void* data) override {
        return qmtest::FillVersionBlock(kPublishedVersion, size, data);
    }

  private:
    void Step() {
        if (++m_steps == m_stopAt) _exit(kStoppedExit);
    }
    std::atomic<int> m_steps{0};
    int m_stopAt;
    CString m_modulePath;
};

void WriteAll(const fs::path& path, const std::string& bytes, fs::perms perms) {
    qmtest::WriteFile(path, bytes);
    fs::permissions(path, perms);
}

// A program of a few blocks (the download writes 32 KiB at a time), so stops fall inside it.
std::string Script(const std::string& body) {
    return "#!/bin/sh\n" + body + "\nexit 0\n#" + std::string(100 * 1024, 'p') + "\n";
}

// A new launcher that proves its start on probation (in the current folder, the install folder
// here), then leaves its line in ran.txt.
std::string ProvingScript(const std::string& line) {
    return Script(
        "for a; do case $a in -probation:*) printf '%s\\n' \"${a#-probation:}\" "
        ">QMSteamLauncher.proof.part && mv QMSteamLauncher.proof.part QMSteamLauncher.proof;; "
        "esac; done\necho " +
        line + " >>ran.txt");
}

// Whether `line` is in ran.txt.
bool Ran(const std::string& line) {
    std::ifstream in("ran.txt");
    for (std::string got; std::getline(in, got);)
        if (got == line) return true;
    return false;
}

std::string OldLauncher() {
    return Script("echo old >>ran.txt");
}

// libzstd's frame of `bytes`, against `base` when one is given.
std::string Frame(const std::string& bytes, const std::string& base = {}) {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
    if (!base.empty()) ZSTD_CCtx_refPrefix(cctx, base.data(), base.size());
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    std::size_t size = ZSTD_compress2(cctx, out.data(), out.size(), bytes.data(), bytes.size());
    ZSTD_freeCCtx(cctx);
    EXPECT_FALSE(ZSTD_isError(size));
    out.resize(ZSTD_isError(size) ? 0 : size);
    return out;
}

std::string Sha256Hex(const std::string& bytes) {
    return sha256::ToHex(*sha256::Of(bytes.data(), bytes.size()));
}

struct Scenario {
    const char* name;
    // What the patch server publishes as the new executable, and what its signature covers.
    std::string published;
    std::string signedBytes;
    // Where a run that nothing stopped ends: the new launcher in place, or the old one.
    bool updates;
    // Whether the published launcher, once started, proves its start; whether a start of it
    // that fails is recorded.
    bool proves = false;
    bool recordsBad = false;
    // The smaller forms offered beside it: a patch from the old launcher decoding to these
    // bytes, and the compressed file of the published bytes; empty: none.
    std::string patchedTo = {};
};

void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

class InterruptedUpdate : public ::testing::TestWithParam<Scenario> {
  protected:
    void SetUp() override {
        m_key = qmtest::ReadFile(QM_DEMO_UPDATE_KEY_PATH);
        ASSERT_TRUE(UpdatePublicKey()) << "the build compiles in no update key";
        ASSERT_EQ(ed25519::PublicKeyOf(m_key), UpdatePublicKey())
            << "the demo key in the build tree is not the compiled-in one";
    }

    void Publish(const Scenario& s) {
        fs::path dir = m_patch.Path();
        WriteAll(dir / "QMSteamLauncher.exe", s.published, fs::perms(0644));
        std::ofstream(dir / "QMSteamLauncher.exe.MD5") << ToUtf8(
            CMD5Checksum::DigestOfFile(NativeToPath((dir / "QMSteamLauncher.exe").string())));
        std::ofstream(dir / "QMSteamLauncher.exe.sig", std::ios::binary)
            << *ed25519::Sign(m_key, s.signedBytes.data(), s.signedBytes.size());
        m_compressed.reset();
        m_patches.clear();
        if (s.patchedTo.empty()) return;
        const std::string zst = Frame(s.published);
        const std::string patch = Frame(s.patchedTo, OldLauncher());
        WriteAll(dir / kCompressedLauncherName, zst, fs::perms(0644));
        const std::string base = Sha256Hex(OldLauncher());
        WriteAll(dir / PatchLauncherName(base), patch, fs::perms(0644));
        m_compressed = LauncherFormFile{kCompressedLauncherName, zst.size(), Sha256Hex(zst), ""};
        m_patches = {{PatchLauncherName(base), patch.size(), Sha256Hex(patch), base}};
    }

    // Runs the worker in a child that stops before file step `stopAt`; true when it was stopped.
    // The start-up's check accepted a statement that names the signed bytes.
    bool RunStoppedAt(int stopAt, const std::string& baseUrl, const std::string& signedBytes) {
        UpdateStatement statement;
        statement.version = kPublishedVersion;
        statement.size = signedBytes.size();
        statement.sha256 = sha256::ToHex(*sha256::Of(signedBytes.data(), signedBytes.size()));
        statement.compressed = m_compressed;
        statement.patches = m_patches;
        pid_t pid = fork();
        if (pid == 0) {
            StopAtStepEnv env(stopAt, InstalledLauncher());
            ScopedEnv scoped(&env);
            FakeUiBackend ui;
            ScopedUiBackend scopedUi(&ui);
            CSelfUpdateWorker worker;
            worker.m_strPatchBaseUrl = FromUtf8(baseUrl);
            worker.m_trust.statement = statement;
            worker.Run();
            _exit(kFinishedExit);
        }
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status));
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        EXPECT_TRUE(code == kStoppedExit || code == kFinishedExit) << "exit " << code;
        return code == kStoppedExit;
    }

    static CString InstalledLauncher() {
        return NativeToPath((fs::current_path() / "QMSteamLauncher.exe").string());
    }

    qmtest::TempCwd m_patch;
    std::string m_key;
    std::optional<LauncherFormFile> m_compressed;
    std::vector<LauncherFormFile> m_patches;
};

TEST_P(InterruptedUpdate, EveryStopLeavesARunnableLauncherAndTheNextStartCleansUp) {
    const Scenario& s = GetParam();
    const std::string oldLauncher = OldLauncher();
    Publish(s);
    qmtest::NginxServer server(m_patch.Path().string());
    ASSERT_TRUE(server.Start()) << server.Error();
    const std::string base = server.Url("");

    qmtest::TempCwd install;
    int steps = 0;
    for (int stopAt = 1; stopAt < 500; ++stopAt) {
        SCOPED_TRACE("stopped before file step " + std::to_string(stopAt));
        for (const auto& entry : fs::directory_iterator(install.Path())) fs::remove(entry.path());
        WriteAll("QMSteamLauncher.exe", oldLauncher, fs::perms(0755));

        bool stopped = RunStoppedAt(stopAt, base, s.signedBytes);
        // A new launcher started before the stop runs on by itself: its proof is written before
        // its line, so once the line is there it has done all it does to the folder.
        if (fs::exists("started.txt") && s.proves) {
            for (int i = 0; i < 1000 && !Ran("new"); ++i) usleep(10 * 1000);
            EXPECT_TRUE(Ran("new")) << "the started new launcher did not run";
        }
        fs::remove("started.txt");

        struct stat st {};
        ASSERT_EQ(stat("QMSteamLauncher.exe", &st), 0) << "no QMSteamLauncher.exe";
        EXPECT_NE(st.st_mode & S_IXUSR, 0u) << "QMSteamLauncher.exe is not runnable";
        std::string installed = qmtest::ReadFile("QMSteamLauncher.exe");
        EXPECT_TRUE(installed == oldLauncher || installed == s.published)
            << "QMSteamLauncher.exe is neither the old nor the published launcher";
        if (installed == s.published) {
            EXPECT_EQ(s.published, s.signedBytes) << "an unverified launcher was installed";
        }
        if (!stopped) {
            EXPECT_EQ(installed, s.updates ? s.published : oldLauncher);
            steps = stopAt - 1;
            if (!s.patchedTo.empty()) {
                const char* form = s.patchedTo == s.published ? "the patch from this release"
                                                              : "the compressed file";
                EXPECT_NE(qmtest::ReadFile("QMSteamLauncher.log")
                              .find(std::string("Update taken through ") + form),
                          std::string::npos);
            }
        }

        // The next start: the old image's second name and the update's side files go.
        ModulePathEnv next(InstalledLauncher());
        ScopedEnv scopedNext(&next);
        DeleteFileWithRetry(InstallPath(kLauncherTmpName));
        RemoveUpdateLeftovers();
        std::set<std::string> left;
        for (const auto& entry : fs::directory_iterator(install.Path()))
            left.insert(entry.path().filename().string());
        left.erase("QMSteamLauncher.log");
        left.erase("ran.txt");
        // A release that could not start is recorded as bad; the record outlives the update.
        if (s.recordsBad) left.erase("QMSteamLauncher.bad");
        EXPECT_EQ(left, std::set<std::string>{"QMSteamLauncher.exe"});
        if (!stopped) break;
    }
    // The worker has file steps to stop at: downloads, checks, the swap.
    EXPECT_GT(steps, 10);
}

INSTANTIATE_TEST_SUITE_P(
    Updates, InterruptedUpdate,
    ::testing::Values(Scenario{"Signed", ProvingScript("new"), ProvingScript("new"), true, true},
                      Scenario{"SignedForOtherBytes", Script("echo evil >>ran.txt"),
                               ProvingScript("new"), false},
                      // Verifies, cannot be started on probation: the old launcher keeps its name.
                      Scenario{"NotRunnable", "not a program\n" + std::string(70000, 'x'),
                               "not a program\n" + std::string(70000, 'x'), false, false, true},
                      // Taken through the patch from the old launcher (its own image).
                      Scenario{"Patched", ProvingScript("new"), ProvingScript("new"), true, true,
                               false, ProvingScript("new")},
                      // A patch that decodes to other bytes: the compressed file is taken instead.
                      Scenario{"PatchedToOtherBytes", ProvingScript("new"), ProvingScript("new"),
                               true, true, false, Script("echo evil >>ran.txt")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
