// Starting programs, as the shell's "open" verb does, and waiting until a started program is
// ready for input.
//
// Contract: ShellExecuteEx returns only once the start is complete (the program's image runs, or
// the start failed), like SEE_MASK_NOASYNC; on success it hands back the process. Arguments are
// passed as a list, so each one reaches the program exactly as given, whatever characters it
// holds. The new process inherits the environment and no descriptor of ours (all are
// close-on-exec). Callable from any thread.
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

// "Ready for input" is the moment the program's own image runs, which ShellExecuteEx has
// already waited for; 0 then, WAIT_FAILED for a process that was never started.
DWORD WaitForInputIdle(const ProcessHandle& process, DWORD milliseconds);

// Splits a format such as "/id:%s /pass:%s /steam" at its blanks and fills each piece's %s
// placeholders, in order, with the values: the text the format would give, as a list in which
// no value can add, split or quote an argument.
std::vector<CString> FormatArguments(const CString& format, const std::vector<CString>& values);

// Splits a command-line text into arguments by the Windows rules (blanks separate, double quotes
// group, backslashes escape quotes), for a command line that arrives as one text.
std::vector<CString> CommandLineToArgv(const CString& commandLine);
