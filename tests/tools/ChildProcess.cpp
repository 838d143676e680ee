/*
 * Runs a child program through posix_spawn and, on request, reads its stdout back through a pipe,
 * with small file helpers for tests beside it. The constructor fixes environment, arguments and
 * descriptors; ReadLine and ReadAll then share one buffer of unread bytes, and Wait stores the
 * status that later calls return. With captured output, read to the end before waiting: a child
 * that fills the pipe blocks, and Wait would not return.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace qmtest {

ChildProcess::ChildProcess(const SpawnOptions& options) {
    // An inherited entry is dropped when an extra one has the same name: "A=1" gives way to "A=2",
    // so the child never sees both.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& extra : options.env) {
            replaced = replaced || extra.substr(0, extra.find('=')) == name;
        }
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), options.env.begin(), options.env.end());

    // The pointers lead into `args` and `env`, so neither may change until the spawn returns.
    std::vector<char*> argv;
    std::vector<std::string> args = options.args;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    int pipeFds[2] = {-1, -1};
    if (options.captureStdout) {
        // Close-on-exec keeps both pipe ends out of the child; the copy dup2 makes on stdout lacks
        // that flag and survives.
        if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    }
    if (posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (options.captureStdout) {
        // While this write end stayed open, reading would never reach end of output.
        close(pipeFds[1]);
        out_ = pipeFds[0];
    }
}

ChildProcess::~ChildProcess() {
    // A reaped pid may already belong to another process, so it must not be signalled.
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        Wait();
    }
    if (out_ >= 0) close(out_);
}

bool ChildProcess::ReadLine(std::string& line) {
    while (true) {
        // With "a\nb" pending, this gives "a" and keeps "b", which ReadAll later adds as an
        // unterminated tail.
        size_t newline = pending_.find('\n');
        if (newline != std::string::npos) {
            line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return true;
        }
        char buf[512];
        ssize_t n = out_ < 0 ? 0 : read(out_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        pending_.append(buf, static_cast<size_t>(n));
    }
}

std::string ChildProcess::ReadAll() {
    std::string all;
    std::string line;
    while (ReadLine(line)) all += line + "\n";
    all += pending_;
    pending_.clear();
    return all;
}

void ChildProcess::Signal(int sig) {
    if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

int ChildProcess::Wait() {
    // A child that never started yields 0 here, so check pid() first.
    if (pid_ <= 0 || reaped_) return status_;
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return status_;
}

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-tools-XXXXXX").string();
    // mkdtemp writes the final name into `pattern` itself.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text, bool executable) {
    std::ofstream(path, std::ios::binary) << text;
    if (executable) std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

bool WaitForFile(const std::string& path) {
    // 6000 pauses of 10 ms make about 60 seconds; existence alone does not mean the content is
    // complete.
    for (int i = 0; i < 6000; ++i) {
        if (std::filesystem::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace qmtest
