// ChildProcess on Windows: CreateProcessW with pipes for the child's stdin and stdout.
#include "tests/support/ChildProcess.h"

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <stdexcept>
#include <thread>

#include "platform/text/Ansi.h"
#include "platform/text/CommandLineQuote.h"

namespace qmtest {

namespace {

// Our environment with `extra` ("NAME=value") replacing or adding entries, as a wide block.
std::wstring EnvironmentBlock(const std::vector<std::string>& extra) {
    std::vector<std::wstring> entries;
    if (LPWCH strings = ::GetEnvironmentStringsW()) {
        // The block is a run of NUL-terminated strings closed by an empty one, so each step skips
        // a string and its NUL.
        for (LPWCH p = strings; *p; p += wcslen(p) + 1) entries.emplace_back(p);
        ::FreeEnvironmentStringsW(strings);
    }
    for (const auto& e : extra) {
        std::wstring entry = FromUtf8(e);
        // The search starts at 1 because Windows keeps entries such as "=C:=C:\work", whose name
        // itself begins with '='; here the name is "=C:".
        std::wstring name = entry.substr(0, entry.find(L'=', 1));
        // Windows ignores case in variable names, so an extra "PATH=x" must remove "Path=y".
        // Entries added earlier from `extra` are removed too, so the last duplicate wins.
        std::erase_if(entries, [&](const std::wstring& old) {
            return _wcsicmp(old.substr(0, old.find(L'=', 1)).c_str(), name.c_str()) == 0;
        });
        entries.push_back(entry);
    }
    std::wstring block;
    // Each entry keeps its own NUL and one more ends the block: A=1 and B=2 become "A=1\0B=2\0\0".
    for (const auto& e : entries) block += e + L'\0';
    block += L'\0';
    return block;
}

// An inheritable copy of one of our handles for the child.
HANDLE Inheritable(HANDLE handle) {
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

}  // namespace

ChildProcess::ChildProcess(const SpawnOptions& options) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE childIn = nullptr, childOut = nullptr, childErr = nullptr;
    if (options.holdStdin) {
        HANDLE ours = nullptr;
        // CreatePipe makes both ends inheritable, so ours is taken out again. A child that
        // inherited the writing end of its own stdin would never see it end.
        if (!::CreatePipe(&childIn, &ours, &inherit, 0)) throw std::runtime_error("CreatePipe");
        ::SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
        m_stdinPipe = ours;
    } else {
        childIn = Inheritable(::GetStdHandle(STD_INPUT_HANDLE));
    }
    if (options.captureStdout) {
        HANDLE ours = nullptr;
        if (!::CreatePipe(&ours, &childOut, &inherit, 0)) throw std::runtime_error("CreatePipe");
        ::SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
        m_stdoutPipe = ours;
    } else {
        childOut = Inheritable(::GetStdHandle(STD_OUTPUT_HANDLE));
    }
    if (options.quietStderr) {
        childErr = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherit, OPEN_EXISTING, 0, nullptr);
    } else {
        childErr = Inheritable(::GetStdHandle(STD_ERROR_HANDLE));
    }

    std::wstring commandLine;
    for (const auto& arg : options.args) AppendCommandLineArgument(&commandLine, FromUtf8(arg));
    std::wstring program = options.args.empty() ? L"" : NativeToPath(options.args[0]);
    std::wstring cwd = NativeToPath(options.cwd);
    // An empty block is passed on as null below, which gives the child this process's environment
    // unchanged.
    std::wstring environment = options.env.empty() ? L"" : EnvironmentBlock(options.env);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // The three handles count only with this flag, and the child can use them only because they
    // are inheritable and CreateProcessW is told to inherit.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = childErr;
    PROCESS_INFORMATION info{};
    // On failure m_process stays null and m_pid stays -1, which the other methods test before they
    // touch the process. The command line goes in as a writable buffer because CreateProcessW may
    // change it.
    if (!program.empty() &&
        ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                         CREATE_UNICODE_ENVIRONMENT,
                         environment.empty() ? nullptr : environment.data(),
                         cwd.empty() ? nullptr : cwd.c_str(), &startup, &info)) {
        ::CloseHandle(info.hThread);
        // The open handle keeps the exit code readable after the child has ended, so it is closed
        // only in the destructor.
        m_process = info.hProcess;
        m_pid = static_cast<pid_t>(info.dwProcessId);
    }
    // The child holds its own copies; ours would keep a pipe open after the child lets go.
    for (HANDLE h : {childIn, childOut, childErr})
        if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
}

ChildProcess::~ChildProcess() {
    CloseStdin();
    if (m_process && !m_reaped) {
        ::TerminateProcess(m_process, 137);
        // TerminateProcess returns before the child is gone; waiting ensures that it has ended
        // before the test goes on.
        Wait();
    }
    if (m_process) ::CloseHandle(m_process);
    if (m_stdoutPipe) ::CloseHandle(m_stdoutPipe);
}

bool ChildProcess::ReadLine(std::string& line, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (true) {
        if (TakeLine(line)) {
            // A child writing in text mode ends its lines with "\r\n": TakeLine cuts "ok\r\n" to
            // "ok\r", and this leaves "ok".
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        if (!m_stdoutPipe) return false;
        DWORD available = 0;
        // ReadFile on an empty pipe would block past any deadline, so the pipe is asked first.
        // Bytes left by an ended child are still reported; the call fails once they are drained.
        if (!::PeekNamedPipe(m_stdoutPipe, nullptr, 0, nullptr, &available, nullptr))
            return false;  // the child's end is closed
        if (available == 0) {
            // The clock is looked at only when nothing is waiting, so output that has already
            // arrived is still read after the deadline.
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        char buf[512];
        DWORD n = 0;
        // Asking for no more than is available keeps the read from blocking: 1300 waiting bytes
        // are taken as 512, 512 and 276.
        if (!::ReadFile(m_stdoutPipe, buf, std::min<DWORD>(available, sizeof buf), &n, nullptr) ||
            n == 0)
            return false;
        m_pending.append(buf, n);
    }
}

void ChildProcess::CloseStdin() {
    if (m_stdinPipe) ::CloseHandle(m_stdinPipe);
    m_stdinPipe = nullptr;
}

void ChildProcess::Signal(int sig) {
    if (m_process && !m_reaped) ::TerminateProcess(m_process, 128 + static_cast<UINT>(sig));
}

int ChildProcess::Wait() {
    if (!m_process || m_reaped) return m_status;
    ::WaitForSingleObject(m_process, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(m_process, &code);
    // The code is stored as an int and may turn negative; ExitCode undoes that.
    m_status = static_cast<int>(code);
    m_reaped = true;
    return m_status;
}

long long ChildProcess::ExitCode() {
    // Going through DWORD drops the sign before widening: 0xC0000005 is -1073741819 as an int and
    // comes out as 3221225477.
    return static_cast<DWORD>(Wait());
}

bool ChildProcess::Ended() {
    if (!m_process || m_reaped) return true;
    if (::WaitForSingleObject(m_process, 0) != WAIT_OBJECT_0) return false;
    // The process has already ended, so this returns at once; it stores the exit code and sets
    // m_reaped.
    Wait();
    return true;
}

}  // namespace qmtest
