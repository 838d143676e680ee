// Starting programs, as the shell's "open" verb does, and waiting until a started program is
// ready for input.
//
// Contract: ShellExecuteEx returns only once the start is complete (the program's image runs, or
// the start failed), like SEE_MASK_NOASYNC; on success it hands back the process. The start goes
// through Env::SpawnProcess (so a test can record or fail it). Arguments are passed as a list, so
// each one reaches the program exactly as given, whatever characters it holds (on Windows each is
// quoted for the program's own command-line parser). The new process inherits the environment
// and no descriptor or handle of ours. Callable from any thread.
#pragma once

#include <sys/types.h>

#include <vector>

#include "platform/text/CString.h"

struct ProcessHandle {
    pid_t pid = -1;
};

struct ShellExecuteRequest {
    CString verb = L"open";
    CString file;
    std::vector<CString> arguments;
    CString directory;  // empty: the current directory
};

bool ShellExecuteEx(const ShellExecuteRequest& request, ProcessHandle* process);

#ifndef _WIN32
constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
#endif

// Waits until the started program is ready for input, at most `milliseconds` (INFINITE: no
// limit). 0 once it is, WAIT_FAILED for a process that was never started.
// - Windows: the system's wait: ready means the program waits in its message loop with no input
//   pending, or it has ended (a program that ended before the wait began, or one without a
//   message loop, is waited for no longer); WAIT_TIMEOUT when the time is up first.
// - Linux: ready is the moment the program's own image runs, which ShellExecuteEx has already
//   waited for: 0 at once.
DWORD WaitForInputIdle(const ProcessHandle& process, DWORD milliseconds);

// Splits a format such as "/id:%s /pass:%s /steam" at its blanks and fills each piece's %s
// placeholders, in order, with the values: the text the format would give, as a list in which
// no value can add, split or quote an argument.
std::vector<CString> FormatArguments(const CString& format, const std::vector<CString>& values);

// Splits a command-line text into arguments by the Windows rules (blanks separate, double quotes
// group, backslashes escape quotes), for a command line that arrives as one text.
std::vector<CString> CommandLineToArgv(const CString& commandLine);
