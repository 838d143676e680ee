// Steam.exe for Windows: starts the launcher the way the Steam client starts a game, and stays its
// parent. Same command line and output as the Linux stand-in:
//
//   Steam.exe [--appid N] [--cwd DIR] [--wait-all] <launcher> [args...]
//
// The child gets SteamAppId and SteamGameId (when --appid is given) on top of this process's
// environment, and runs in DIR (default: the launcher's own folder). Steam.exe waits for it,
// prints "launcher exited with code X" (X: the exit code as an unsigned number, so a crash reads
// as its exception code) and exits with the child's code.
//
// The child starts inside a job object, which every process it starts joins. A console interrupt,
// break or close of Steam.exe ends the launcher and whatever it started (as the Linux stand-in
// passes SIGTERM, SIGINT and SIGHUP on). While Steam.exe runs, the job is also set to end with
// it, so on Windows a Steam.exe that is killed outright takes them along too. Neither can be had
// under Wine (it ends no job whose holder is killed, and a program started without a console
// gets no console events): there, end the run's wineserver instead. Once the launcher has ended
// on its own, Steam.exe lets go of the rest: --wait-all waits until the job holds no process (a
// restarted launcher after a self-update, the game launcher), and without it they are left
// running, as on Linux.
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/text/WindowsApi.h"

namespace {

HANDLE g_job = nullptr;
HANDLE g_child = nullptr;

BOOL WINAPI PassOn(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        if (g_job != nullptr) ::TerminateJobObject(g_job, 1);
        if (g_child != nullptr) ::TerminateProcess(g_child, 1);
    }
    return FALSE;  // and Steam.exe ends as the system ends a console program
}

int Usage() {
    std::fprintf(stderr,
                 "usage: Steam.exe [--appid N] [--cwd DIR] [--wait-all] <launcher> [args...]\n");
    return 2;
}

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                          nullptr, nullptr);
    return out;
}

std::string ErrorText(DWORD code) {
    wchar_t* text = nullptr;
    ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = text != nullptr ? text : L"";
    if (text != nullptr) ::LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : Utf8(message);
}

// One argument as the C runtime's command-line parser reads it back: quoted when it holds a blank,
// a tab, a quote or nothing; quotes and the backslashes before them escaped.
void AppendQuoted(std::wstring& commandLine, const std::wstring& arg) {
    if (!commandLine.empty()) commandLine += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        commandLine += arg;
        return;
    }
    commandLine += L'"';
    size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        commandLine.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        commandLine += c;
    }
    commandLine.append(slashes * 2, L'\\');
    commandLine += L'"';
}

bool IsSteamVariable(const wchar_t* entry) {
    return ::_wcsnicmp(entry, L"SteamAppId=", 11) == 0 ||
           ::_wcsnicmp(entry, L"SteamGameId=", 12) == 0;
}

// This process's environment, with the two Steam variables set to appId when it is given.
std::wstring ChildEnvironment(const std::wstring& appId) {
    std::wstring block;
    wchar_t* strings = ::GetEnvironmentStringsW();
    for (const wchar_t* e = strings; e != nullptr && *e != L'\0'; e += std::wcslen(e) + 1) {
        if (appId.empty() || !IsSteamVariable(e)) block.append(e).push_back(L'\0');
    }
    if (strings != nullptr) ::FreeEnvironmentStringsW(strings);
    if (!appId.empty()) {
        block.append(L"SteamAppId=" + appId).push_back(L'\0');
        block.append(L"SteamGameId=" + appId).push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

std::wstring FullPath(const std::wstring& path) {
    std::wstring out(MAX_PATH, L'\0');
    DWORD length =
        ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(out.size()), out.data(), nullptr);
    if (length >= out.size()) {
        out.resize(length);
        length =
            ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(out.size()), out.data(), nullptr);
    }
    out.resize(length);
    return length != 0 ? out : path;
}

std::wstring FolderOf(const std::wstring& path) {
    const size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos) return L".";
    // "C:\" stays a root.
    return path.substr(0, separator == 2 && path[1] == L':' ? separator + 1 : separator);
}

bool SetKillOnClose(HANDLE job, bool kill) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = kill ? JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE : 0;
    return ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                     sizeof limits) != 0;
}

// Until the job holds no process: the launcher and whatever it started.
void WaitForJobToEmpty(HANDLE job) {
    while (true) {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
        if (!::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info,
                                         sizeof info, nullptr) ||
            info.ActiveProcesses == 0)
            return;
        ::Sleep(50);
    }
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv == nullptr) return Usage();
    std::wstring appId;
    std::wstring cwd;
    bool waitAll = false;
    int i = 1;
    for (; i < argc && std::wcsncmp(argv[i], L"--", 2) == 0; ++i) {
        const std::wstring name = argv[i];
        if (name == L"--") {
            ++i;
            break;
        }
        if (name == L"--wait-all") {
            waitAll = true;
            continue;
        }
        if (i + 1 >= argc) return Usage();
        if (name == L"--appid") {
            appId = argv[++i];
            if (appId.empty() || appId.size() > 10 ||
                appId.find_first_not_of(L"0123456789") != std::wstring::npos)
                return Usage();
        } else if (name == L"--cwd") {
            cwd = argv[++i];
        } else {
            return Usage();
        }
    }
    if (i >= argc) return Usage();
    // The child runs in another folder, so a relative path is made whole from ours first.
    const std::wstring launcher = FullPath(argv[i]);
    if (cwd.empty()) cwd = FolderOf(launcher);
    std::wstring commandLine;
    AppendQuoted(commandLine, launcher);
    for (int a = i + 1; a < argc; ++a) AppendQuoted(commandLine, argv[a]);
    std::wstring environment = ChildEnvironment(appId);

    HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (job != nullptr && !SetKillOnClose(job, true)) {
        ::CloseHandle(job);
        job = nullptr;
    }
    ::SetConsoleCtrlHandler(PassOn, TRUE);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Suspended until it is in the job, so nothing it starts can escape it.
    const DWORD flags = CREATE_UNICODE_ENVIRONMENT | (job != nullptr ? CREATE_SUSPENDED : 0);
    if (!::CreateProcessW(launcher.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags,
                          environment.data(), cwd.c_str(), &startup, &process)) {
        const DWORD code = ::GetLastError();
        std::fprintf(stderr, "Steam.exe: cannot start %s in %s: %s\n", Utf8(launcher).c_str(),
                     Utf8(cwd).c_str(), ErrorText(code).c_str());
        return 127;
    }
    g_child = process.hProcess;
    if (job != nullptr) {
        if (::AssignProcessToJobObject(job, process.hProcess)) {
            g_job = job;
        } else {
            std::fprintf(stderr, "Steam.exe: no job for the launcher: %s\n",
                         ErrorText(::GetLastError()).c_str());
            ::CloseHandle(job);
            job = nullptr;
        }
        ::ResumeThread(process.hThread);
    }
    ::CloseHandle(process.hThread);

    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    std::printf("launcher exited with code %lu\n", static_cast<unsigned long>(code));
    std::fflush(stdout);

    if (job != nullptr) {
        if (waitAll) WaitForJobToEmpty(job);
        g_job = nullptr;
        SetKillOnClose(job, false);
        ::CloseHandle(job);
    }
    return static_cast<int>(code);
}
