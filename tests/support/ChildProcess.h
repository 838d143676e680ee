// A program under test, run as a real child process.
//
// Contract: the constructor starts `args[0]` with `args` as its argument vector, this process's
// environment plus `env` ("NAME=value" entries replace or add), in `cwd` when given. Its stdout
// goes to a pipe when `captureStdout` is set, its stderr to /dev/null when `quietStderr` is set,
// and its stdin is a pipe held open by this object when `holdStdin` is set (CloseStdin, or the
// end of the object, closes it: a probe that holds something until its stdin ends lets go then);
// otherwise they are inherited. A start failure is reported by pid() == -1. ReadLine waits at
// most `deadline` for a line, so a child that hangs fails the test instead of stalling it. The
// destructor kills (SIGKILL) and reaps a child that is still running, so a failing test leaves no
// process behind. Not thread-safe: one thread drives one child.
//
// On Windows (CreateProcessW): the arguments are quoted so that the child's CommandLineToArgvW
// gives them back as they are; Signal ends the child at once whatever the signal
// (TerminateProcess, exit code 128 + sig); Wait gives the exit code.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/Files.h"

namespace qmtest {

struct SpawnOptions {
    explicit SpawnOptions(std::vector<std::string> argv) : args(std::move(argv)) {}
    // Stdin held and stdout captured: a probe that answers on stdout and holds on until its
    // stdin ends.
    static SpawnOptions Piped(std::vector<std::string> argv) {
        return SpawnOptions(std::move(argv)).HoldStdin().CaptureStdout();
    }

    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string cwd;
    bool captureStdout = false;
    bool quietStderr = false;
    bool holdStdin = false;

    SpawnOptions& Env(std::vector<std::string> value) {
        env = std::move(value);
        return *this;
    }
    SpawnOptions& Cwd(std::string value) {
        cwd = std::move(value);
        return *this;
    }
    SpawnOptions& CaptureStdout() {
        captureStdout = true;
        return *this;
    }
    SpawnOptions& QuietStderr() {
        quietStderr = true;
        return *this;
    }
    SpawnOptions& HoldStdin() {
        holdStdin = true;
        return *this;
    }
};

class ChildProcess {
  public:
    explicit ChildProcess(const SpawnOptions& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    // One line of the child's stdout without its newline; false at end of output or when none
    // came within `deadline`.
    bool ReadLine(std::string& line,
                  std::chrono::milliseconds deadline = std::chrono::milliseconds(kHangDeadline));
    // The same, "" when there is no line.
    std::string ReadLine();
    std::string ReadAll();
    void CloseStdin();
    void Signal(int sig);
    // The wait status of the ended child (decode with WIFEXITED and the like).
    int Wait();
    // The exit code of the ended child (waits for it): on Windows the whole code, a crash's
    // exception code too; elsewhere -1 when a signal ended it.
    long long ExitCode();
    // True once the child has ended (reaps it); never waits.
    bool Ended();

  private:
    // A whole line of what was read, cut from m_pending without its newline; false when none is.
    bool TakeLine(std::string& line);

#ifdef _WIN32
    void* m_process = nullptr;
    void* m_stdinPipe = nullptr;
    void* m_stdoutPipe = nullptr;
#endif
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    std::string m_pending;
    bool m_reaped = false;
    int m_status = 0;
};

}  // namespace qmtest
