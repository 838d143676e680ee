// File and process utilities against real files and real processes: the cases that need POSIX
// programs and calls (a shell as the parent, fork, chmod). Their Windows twins are in
// WinFileUtilTest.cpp.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "platform/env/Env.h"
#include "platform/text/Ansi.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "tests/unit/ModulePathEnv.h"
#include "util/FileUtil.h"

namespace fs = std::filesystem;

using qmtest::ChildProcess;
using qmtest::ReadFile;
using qmtest::SpawnOptions;
using qmtest::TempCwd;
using qmtest::WriteFile;

namespace {

std::string Log() {
    return ReadFile("QMSteamLauncher.log");
}

// Copies a program under another name, so a real process runs with the name we need.
fs::path CopyAs(const fs::path& program, const fs::path& to) {
    fs::copy_file(program, to, fs::copy_options::overwrite_existing);
    return to;
}

}  // namespace

TEST(GetModuleFolder, RealExecutableFolderHasNoTrailingSeparator) {
    CString folder;
    GetModuleFolder(folder);
    EXPECT_EQ(PathToNative(folder), fs::path(QM_PROBE_PATH).parent_path().string());
}

TEST(IsParentProcess, NamesTheRealParent) {
    TempCwd dir;
    // A shell copied under the parent's name starts the probe as its child.
    for (const char* parentName : {"Steam.exe", "steam.exe"}) {
        fs::path shell = CopyAs("/bin/sh", dir.Path() / parentName);
        std::string command = std::string(QM_PROBE_PATH) + " isparent Steam.exe; true";
        ChildProcess parent(SpawnOptions::Piped({shell.string(), "-c", command}));
        EXPECT_EQ(parent.ReadLine(), "1") << parentName;
    }
    fs::path other = CopyAs("/bin/sh", dir.Path() / "Steam.exe.bak");
    ChildProcess notSteam(SpawnOptions::Piped(
        {other.string(), "-c", std::string(QM_PROBE_PATH) + " isparent Steam.exe; true"}));
    EXPECT_EQ(notSteam.ReadLine(), "0");
}

TEST(IsParentProcess, FalseOnceTheParentHasExited) {
    TempCwd dir;
    fs::path shell = CopyAs("/bin/sh", dir.Path() / "Steam.exe");
    std::string command = std::string(QM_PROBE_PATH) + " orphan-isparent Steam.exe $$ & exit 0";
    ChildProcess parent(SpawnOptions::Piped({shell.string(), "-c", command}));
    EXPECT_EQ(parent.ReadLine(), "0");
}

// The ids of the processes started as `program`, in the order a walk of /proc lists them now.
std::vector<pid_t> ProcOrder(const fs::path& program) {
    std::vector<pid_t> pids;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/proc"), closedir);
    while (dirent* de = dir ? readdir(dir.get()) : nullptr) {
        char* end = nullptr;
        long pid = std::strtol(de->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        std::string cmdline = ReadFile("/proc/" + std::string(de->d_name) + "/cmdline");
        if (cmdline.c_str() == program.string()) pids.push_back(static_cast<pid_t>(pid));
    }
    return pids;
}

// Each call ends one process: the first match in the order the system lists them (not
// necessarily by id: /proc's order is the kernel's).
TEST(KillProcess, EndsTheFirstMatchInTheSystemsOrderIgnoringAsciiCase) {
    TempCwd dir;
    std::string name = "QMKillTarget" + std::to_string(getpid()) + ".exe";
    fs::path program = CopyAs("/bin/sleep", dir.Path() / name);
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int i = 0; i < 3; ++i)
        children.push_back(
            std::make_unique<ChildProcess>(SpawnOptions::Piped({program.string(), "30"})));
    std::vector<pid_t> walk = ProcOrder(program);
    ASSERT_EQ(walk.size(), children.size());
    auto child = [&](pid_t pid) -> ChildProcess& {
        for (auto& c : children)
            if (c->pid() == pid) return *c;
        ADD_FAILURE() << "no child " << pid;
        return *children.front();
    };

    CString upper = NativeToPath(name);
    for (auto& c : upper) c = towupper(c);
    for (size_t i = 0; i < walk.size(); ++i) {
        EXPECT_TRUE(KillProcess(upper)) << i;
        child(walk[i]).Wait();
        for (size_t later = i + 1; later < walk.size(); ++later)
            EXPECT_FALSE(child(walk[later]).Ended()) << "ended out of /proc's order: " << later;
    }
    EXPECT_NE(Log().find("?KillProcess: " + PathToNative(upper) + "\r\n"), std::string::npos);
    EXPECT_FALSE(KillProcess(upper));

    EXPECT_FALSE(KillProcess(L"NoSuchProcess.exe"));
    EXPECT_NE(Log().find("?KillProcess: NoSuchProcess.exe\r\n"), std::string::npos);
}

// Processes end all the time on a real machine, some between the listing of /proc and the
// reading of their files (the read then fails with ESRCH). The scan must take that as a process
// that is gone, not throw out of the launcher.
TEST(ProcessSnapshot, ProcessesEndingDuringTheScanAreSkipped) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> churn;
    for (int t = 0; t < 4; ++t)
        churn.emplace_back([&stop] {
            while (!stop.load()) {
                pid_t pid = fork();
                if (pid == 0) _exit(0);
                if (pid > 0) waitpid(pid, nullptr, 0);
            }
        });
    std::vector<ProcessEntry> entries;
    for (int i = 0; i < 300; ++i) EXPECT_NO_THROW(Env::Current()->SnapshotProcesses(&entries));
    stop.store(true);
    for (auto& t : churn) t.join();
}

TEST(KillProcess, NeverEndsTheCallingProcess) {
    TempCwd dir;
    std::string name = "QMSelf" + std::to_string(getpid()) + ".exe";
    fs::path self = CopyAs(QM_PROBE_PATH, dir.Path() / name);
    ChildProcess probe(SpawnOptions::Piped({self.string(), "killprocess", name}));
    EXPECT_EQ(probe.ReadLine(), "0");
    EXPECT_TRUE(WIFEXITED(probe.Wait()));
}

TEST(DeleteFileWithRetry, MissingAndReadOnlyFiles) {
    TempCwd dir;
    EXPECT_TRUE(DeleteFileWithRetry(L"QMSteamLauncher.tmp"));
    EXPECT_FALSE(fs::exists("QMSteamLauncher.log"));

    WriteFile("QMSteamLauncher.cfg", "1.0.0.1\r\n");
    chmod("QMSteamLauncher.cfg", 0444);
    EXPECT_TRUE(DeleteFileWithRetry(L"./QMSteamLauncher.cfg"));
    EXPECT_FALSE(fs::exists("QMSteamLauncher.cfg"));
    EXPECT_NE(Log().find("] Util Delete file: (./QMSteamLauncher.cfg) Success!\r\n"),
              std::string::npos);
}

TEST(GetProductVersion, AnExecutableWithoutABlock) {
    TempCwd dir;
    ModulePathEnv env(L"/bin/true");
    ScopedEnv scoped(&env);
    EXPECT_EQ(GetProductVersion(), CString());
    EXPECT_NE(Log().find("Get product version failed: GetFileVersionInfoSize!"), std::string::npos);
}
