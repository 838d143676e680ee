/*
 * Starts the child with posix_spawn and drives it through its process ID and the parent's ends of
 * the pipes. Reading appends raw bytes to m_pending, from which TakeLine cuts lines. The child's
 * status is collected once: m_reaped then keeps the ID, which the system may give to another
 * process, from being signalled or waited for again.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace qmtest {

ChildProcess::ChildProcess(const SpawnOptions& options) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& extra : options.env) {
            // Whole names are compared: an extra PATH=/x drops the inherited PATH=/bin but leaves
            // PATHEXT=1 alone.
            replaced = replaced || extra.substr(0, extra.find('=')) == name;
        }
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), options.env.begin(), options.env.end());

    std::vector<char*> argv;
    // argv points into these copies, so they must stay unchanged until posix_spawn has returned.
    std::vector<std::string> args = options.args;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    // Both ends are close-on-exec: the child keeps only the copy dup2 gives it, so a pipe's end
    // is seen once this object closes its own.
    int outFds[2] = {-1, -1};
    if (options.captureStdout) {
        if (pipe2(outFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        posix_spawn_file_actions_adddup2(&actions, outFds[1], STDOUT_FILENO);
    }
    int inFds[2] = {-1, -1};
    if (options.holdStdin) {
        if (pipe2(inFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        posix_spawn_file_actions_adddup2(&actions, inFds[0], STDIN_FILENO);
    }
    if (options.quietStderr) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // The error comes back as the return value, and m_pid is not to be relied on after a failure,
    // hence the reset to -1.
    if (posix_spawn(&m_pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
        m_pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (options.captureStdout) {
        // While the parent held this end open, reading would never see the end of the child's
        // output.
        close(outFds[1]);
        m_stdout = outFds[0];
    }
    if (options.holdStdin) {
        close(inFds[0]);
        m_stdin = inFds[1];
    }
}

ChildProcess::~ChildProcess() {
    CloseStdin();
    if (m_pid > 0 && !m_reaped) {
        kill(m_pid, SIGKILL);
        Wait();
    }
    if (m_stdout >= 0) close(m_stdout);
}

bool ChildProcess::ReadLine(std::string& line, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (true) {
        if (TakeLine(line)) return true;
        if (m_stdout < 0) return false;
        // The deadline covers the whole line, not each read: with 1000 ms given and 300 ms gone,
        // poll gets at most 700.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{m_stdout, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buf[512];
        ssize_t n = read(m_stdout, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // At end of output an unfinished last line stays in m_pending, where ReadAll picks it up.
        if (n <= 0) return false;
        m_pending.append(buf, static_cast<size_t>(n));
    }
}

void ChildProcess::CloseStdin() {
    if (m_stdin >= 0) close(m_stdin);
    m_stdin = -1;
}

void ChildProcess::Signal(int sig) {
    // A pid of -1 would make kill signal every process it may reach.
    if (m_pid > 0 && !m_reaped) kill(m_pid, sig);
}

int ChildProcess::Wait() {
    if (m_pid <= 0 || m_reaped) return m_status;
    while (waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
    }
    m_reaped = true;
    return m_status;
}

long long ChildProcess::ExitCode() {
    const int status = Wait();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ChildProcess::Ended() {
    if (m_pid <= 0 || m_reaped) return true;
    // WNOHANG gives 0 while the child runs; once it has ended, m_status is kept for a later Wait.
    m_reaped = waitpid(m_pid, &m_status, WNOHANG) == m_pid;
    return m_reaped;
}

}  // namespace qmtest
