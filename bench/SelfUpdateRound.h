// The self-update benchmarks' round: the installed launcher started in its folder, timed from
// the creation of the statement file it downloads (the update's first step after the version
// descriptor) to the start of its successor, then everything it started ended and the folder put
// back (bench/SelfUpdateBench.cpp, bench/SmallUpdateBench.cpp).
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kLauncher[] = "QMSteamLauncher.exe";
constexpr char kSideFile[] = "QMSteamLauncher.new";
constexpr char kStatementFile[] = "QMSteamLauncher.exe.statement";

pid_t Spawn(const std::vector<std::string>& args, const std::string& dir) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return err == 0 ? pid : -1;
}

// The successor: a child of the launcher (the browser's helper processes are children too)
// that runs with the restart marker as its argument, so its program has been executed.
pid_t Successor(pid_t pid) {
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream children(task.path() / "children");
        pid_t child = 0;
        while (children >> child) {
            std::ifstream cmdline("/proc/" + std::to_string(child) + "/cmdline");
            std::string args((std::istreambuf_iterator<char>(cmdline)),
                             std::istreambuf_iterator<char>());
            if (args.find(std::string(1, '\0') + kLauncher) != std::string::npos) return child;
        }
    }
    return 0;
}

// Our children (orphans come to us: we are their subreaper).
std::vector<pid_t> Children() {
    std::vector<pid_t> children;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
        std::ifstream list(task.path() / "children");
        pid_t child = 0;
        while (list >> child) children.push_back(child);
    }
    return children;
}

// Waits until every process below us has ended (WebKit's helpers end when the launcher's
// connection to them closes), so that none of them takes the processor from the next
// measurement; after five seconds the ones left are killed.
void ReapAll() {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    while (true) {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        std::vector<pid_t> left = Children();
        if (left.empty()) return;
        if (Clock::now() > deadline)
            for (pid_t pid : left) kill(pid, SIGKILL);
        usleep(10 * 1000);
    }
}

// One self-update: milliseconds from the statement file's creation to the successor's start, or a
// negative value when the round did not get there within 60 seconds.
double UpdateRound(const fs::path& install, const fs::path& backup, std::string* log = nullptr) {
    // Each side flushes its file, and a flush may write out whatever else is waiting for the
    // disk (the folder put back after the last round): nothing is left waiting.
    sync();
    int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    inotify_add_watch(watch, install.c_str(), IN_CREATE);
    pid_t launcher = Spawn({"./" + std::string(kLauncher)}, install.string());
    if (launcher <= 0) return -1;

    Clock::time_point updateStarted{}, started{};
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    pid_t successor = 0;
    while (Clock::now() < deadline) {
        pollfd p{watch, POLLIN, 0};
        if (poll(&p, 1, 1) > 0) {
            alignas(inotify_event) char buffer[4096];
            ssize_t n = read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                auto* event = reinterpret_cast<inotify_event*>(buffer + at);
                if (event->len && std::strcmp(event->name, kStatementFile) == 0 &&
                    updateStarted == Clock::time_point{})
                    updateStarted = Clock::now();
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        if (updateStarted != Clock::time_point{} && (successor = Successor(launcher)) > 0) {
            started = Clock::now();
            break;
        }
        if (waitpid(launcher, nullptr, WNOHANG) == launcher) {
            launcher = 0;
            // A busy machine may not have let us look before the old launcher ended: its
            // successor is ours then, and the moment is counted as now (late, never early).
            if (updateStarted != Clock::time_point{} && (successor = Successor(getpid())) > 0)
                started = Clock::now();
            break;
        }
    }
    close(watch);
    if (successor > 0) kill(successor, SIGKILL);
    if (launcher > 0) {
        kill(launcher, SIGKILL);
        waitpid(launcher, nullptr, 0);
    }
    // Ours once its parent is gone; until it has ended, its image keeps the file from being
    // written over below (a busy text file).
    if (successor > 0) waitpid(successor, nullptr, 0);
    ReapAll();

    if (log) {
        std::ifstream in(install / "QMSteamLauncher.log");
        log->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (const char* name :
         {"QMSteamLauncher.tmp", kSideFile, kStatementFile, "QMSteamLauncher.exe.MD5",
          "QMSteamLauncher.exe.sig", "QMSteamLauncher.cfg", "QMSteamLauncher.log"})
        fs::remove(install / name);
    fs::copy_file(backup, install / kLauncher, fs::copy_options::overwrite_existing);
    if (started == Clock::time_point{}) return -1;
    return std::chrono::duration<double, std::milli>(started - updateStarted).count();
}
}  // namespace
