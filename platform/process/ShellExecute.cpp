#include "platform/process/ShellExecute.h"

#include <spawn.h>
#include <unistd.h>

#include <string>

#include "platform/text/Ansi.h"

extern char** environ;

bool ShellExecuteEx(const ShellExecuteRequest& request, ProcessHandle* process) {
    if (request.file.IsEmpty() || !(request.verb.IsEmpty() || request.verb == L"open"))
        return false;
    std::vector<std::string> args;
    args.push_back(PathToNative(request.file));
    for (const auto& a : request.arguments) args.push_back(PathToNative(a));
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string dir = PathToNative(request.directory);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    // glibc's posix_spawn returns only after the exec, with its error when the exec failed, so a
    // missing or non-executable program is a failed start here and not a child that dies later.
    int err = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return false;
    if (process) process->pid = pid;
    return true;
}

DWORD WaitForInputIdle(const ProcessHandle& process, DWORD) {
    return process.pid > 0 ? 0 : WAIT_FAILED;
}

std::vector<CString> FormatArguments(const CString& format, const std::vector<CString>& values) {
    std::vector<CString> out;
    size_t next = 0;
    size_t pos = 0;
    while (pos <= format.size()) {
        size_t blank = format.find(L' ', pos);
        if (blank == CString::npos) blank = format.size();
        CString piece = format.substr(pos, blank - pos);
        CString arg;
        for (size_t i = 0; i < piece.size(); ++i) {
            if (piece[i] == L'%' && i + 1 < piece.size() && piece[i + 1] == L's') {
                if (next < values.size()) arg += values[next++];
                ++i;
            } else {
                arg += piece[i];
            }
        }
        if (!piece.empty()) out.push_back(arg);
        pos = blank + 1;
    }
    return out;
}

std::vector<CString> CommandLineToArgv(const CString& commandLine) {
    std::vector<CString> out;
    size_t i = 0, n = commandLine.size();
    while (true) {
        while (i < n && (commandLine[i] == L' ' || commandLine[i] == L'\t')) ++i;
        if (i >= n) break;
        CString arg;
        bool quoted = false;
        while (i < n && (quoted || (commandLine[i] != L' ' && commandLine[i] != L'\t'))) {
            size_t slashes = 0;
            while (i < n && commandLine[i] == L'\\') {
                ++slashes;
                ++i;
            }
            if (i < n && commandLine[i] == L'"') {
                arg.append(slashes / 2, L'\\');
                if (slashes % 2) {
                    arg += L'"';
                } else if (quoted && i + 1 < n && commandLine[i + 1] == L'"') {
                    arg += L'"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                arg.append(slashes, L'\\');
                if (i < n && (quoted || (commandLine[i] != L' ' && commandLine[i] != L'\t')))
                    arg += commandLine[i++];
            }
        }
        out.push_back(arg);
    }
    return out;
}
