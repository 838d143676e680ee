// A tool under test, run as a real child process.
//
// Contract: the constructor starts `args[0]` with `args` as its argument vector, this process's
// environment plus `env` ("NAME=value" entries replace or add), in `cwd` when given, and with its
// stdout on a pipe when `captureStdout` is set (else inherited). A start failure is reported by
// pid() == -1. The destructor kills (SIGKILL) and reaps a child that is still running, so a
// failing test leaves no process behind. Also: a scratch folder removed with its content, and a
// bounded wait for a file to appear.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace qmtest {

struct SpawnOptions {
    explicit SpawnOptions(std::vector<std::string> argv) : args(std::move(argv)) {}

    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string cwd;
    bool captureStdout = false;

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
};

class ChildProcess {
  public:
    explicit ChildProcess(const SpawnOptions& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // One line of the child's stdout without its newline; false at end of output.
    bool ReadLine(std::string& line);
    std::string ReadAll();
    void Signal(int sig);
    // The wait status of the ended child (decode with WIFEXITED and the like).
    int Wait();

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
    bool reaped_ = false;
    int status_ = 0;
};

class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text, bool executable = false);
// Waits, for as long as a loaded machine may need, until `path` exists.
bool WaitForFile(const std::string& path);

}  // namespace qmtest
