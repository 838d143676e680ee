#include "platform/process/ShellExecute.h"

#include <string>

#include "platform/env/Env.h"
#include "platform/text/Ansi.h"

bool ShellExecuteEx(const ShellExecuteRequest& request, ProcessHandle* process) {
    if (request.file.IsEmpty() || !(request.verb.IsEmpty() || request.verb == L"open"))
        return false;
    std::vector<std::string> argv;
    argv.push_back(PathToNative(request.file));
    for (const auto& a : request.arguments) argv.push_back(ToUtf8(a));
    pid_t pid = -1;
    if (Env::Current()->SpawnProcess(argv, PathToNative(request.directory), &pid) != 0)
        return false;
    if (process) process->pid = pid;
    return true;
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
