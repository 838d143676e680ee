// A Windows program under test, run as a real child process (the Windows build's counterpart of
// ChildProcess.h, which is POSIX).
//
// Contract: the constructor starts `args[0]` (a path) with `args` as its arguments, each quoted so
// that the program's CommandLineToArgvW gives it back exactly; with this process's environment
// plus `env` ("NAME=value" entries replace or add, names compared without case as Windows does;
// "NAME=" removes); in `cwd` when given. Its stdout and stderr go together to a pipe this object
// reads: Wait returns once the child has ended, with what it wrote (at most the pipe's 64 KiB,
// which is plenty for the tools' reports). A start failure is reported by Started() == false.
// The destructor ends a child that is still running, so a failing test leaves no process behind.
// Not thread-safe: one thread drives one child.
#pragma once

#ifdef _WIN32

#include <string>
#include <vector>

#include "platform/text/WindowsApi.h"

namespace qmtest {

// A command-line text that CommandLineToArgvW splits back into exactly `args`.
std::wstring QuoteCommandLine(const std::vector<std::wstring>& args);
std::wstring Wide(const std::string& utf8);

class WinChild {
  public:
    WinChild(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
             const std::string& cwd = {});
    ~WinChild();
    WinChild(const WinChild&) = delete;
    WinChild& operator=(const WinChild&) = delete;

    bool Started() const { return m_process != nullptr; }
    DWORD Pid() const { return m_pid; }
    HANDLE Process() const { return m_process; }
    // The exit code once the child has ended (at most `milliseconds`; STILL_ACTIVE if it has not).
    DWORD Wait(DWORD milliseconds = 60000);
    // What the child wrote to stdout and stderr so far.
    std::string Output();
    void Terminate(UINT exitCode = 1);

  private:
    HANDLE m_process = nullptr;
    HANDLE m_output = nullptr;
    DWORD m_pid = 0;
    std::string m_text;
};

// The pids of the running processes started by `parent`.
std::vector<DWORD> ChildrenOf(DWORD parent);
// Whether the process with this pid is still running.
bool IsRunning(DWORD pid);

}  // namespace qmtest

#endif
