/*
 * Starts Windows child processes for tests, collects their output and looks up processes by id.
 * The WinChild constructor turns its UTF-8 arguments into one quoted command line and an
 * environment block, then starts the child with its output and error streams on a pipe. Wait,
 * Output and Terminate work on the process and pipe handles it keeps, and the destructor ends a
 * child that still runs before closing them. ChildrenOf and IsRunning need only a process id.
 */
#include "tests/support/WinProcess.h"

#include <cwchar>

// After windows.h (through WinProcess.h).
#include <tlhelp32.h>

namespace qmtest {

std::wstring Wide(const std::string& utf8) {
    // UTF-16 never needs more units than UTF-8 has bytes, so the buffer is large enough and is cut
    // to the real length afterwards.
    std::wstring out(utf8.size(), L'\0');
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                             out.data(), static_cast<int>(out.size()));
    out.resize(static_cast<size_t>(length));
    return out;
}

// Quotes arguments so that the usual Windows argument parsing gives them back unchanged. An
// argument that is not empty and has no white space or quote goes in as it is.
std::wstring QuoteCommandLine(const std::vector<std::wstring>& args) {
    std::wstring line;
    for (const std::wstring& arg : args) {
        if (!line.empty()) line += L' ';
        if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
            line += arg;
            continue;
        }
        line += L'"';
        size_t slashes = 0;
        for (wchar_t c : arg) {
            if (c == L'\\') {
                ++slashes;
                continue;
            }
            // Backslashes count as escapes only before a quote: there they are doubled and one
            // more escapes the quote, so a"b becomes "a\"b". Before any other character they stay
            // as they are.
            line.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
            slashes = 0;
            line += c;
        }
        line.append(slashes * 2, L'\\');
        line += L'"';
    }
    return line;
}

namespace {

std::wstring NameOf(const std::wstring& entry) {
    // The search starts at index 1 because Windows keeps entries such as "=C:=C:\folder", whose
    // names begin with an equals sign.
    return entry.substr(0, entry.find(L'=', 1));
}

std::wstring Environment(const std::vector<std::string>& changes) {
    std::vector<std::wstring> entries;
    wchar_t* strings = ::GetEnvironmentStringsW();
    for (const wchar_t* e = strings; e != nullptr && *e != L'\0'; e += std::wcslen(e) + 1)
        entries.emplace_back(e);
    if (strings != nullptr) ::FreeEnvironmentStringsW(strings);
    for (const std::string& change : changes) {
        const std::wstring entry = Wide(change);
        const std::wstring name = NameOf(entry);
        // Windows ignores case in variable names, so a change to "path" must replace an entry
        // named "Path" and not stand beside it.
        std::erase_if(entries, [&name](const std::wstring& e) {
            return ::_wcsicmp(NameOf(e).c_str(), name.c_str()) == 0;
        });
        // An entry with nothing after its equals sign only removes the variable: "A=" has size 2,
        // which is not above 1 + 1.
        if (entry.size() > name.size() + 1) entries.push_back(entry);
    }
    std::wstring block;
    for (const std::wstring& e : entries) block.append(e).push_back(L'\0');
    // Each entry ends with a null and one more ends the block: A=1 and B=2 give A=1\0B=2\0\0.
    block.push_back(L'\0');
    return block;
}

}  // namespace

WinChild::WinChild(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& cwd) {
    // Both pipe ends start out inheritable; the read end is then taken back, so the child receives
    // only the end it writes to.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE writeEnd = nullptr;
    if (args.empty() || !::CreatePipe(&m_output, &writeEnd, &inherit, 65536)) return;
    ::SetHandleInformation(m_output, HANDLE_FLAG_INHERIT, 0);
    std::vector<std::wstring> wide;
    for (const std::string& arg : args) wide.push_back(Wide(arg));
    std::wstring commandLine = QuoteCommandLine(wide);
    std::wstring environment = Environment(env);
    const std::wstring folder = Wide(cwd);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets a mutable buffer. On failure
    // m_process and m_pid are not assigned.
    if (::CreateProcessW(wide[0].c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                         CREATE_UNICODE_ENVIRONMENT, environment.data(),
                         folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
        ::CloseHandle(process.hThread);
        m_process = process.hProcess;
        m_pid = process.dwProcessId;
    }
    ::CloseHandle(writeEnd);
}

WinChild::~WinChild() {
    if (m_process != nullptr) {
        if (::WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(m_process, 1);
            ::WaitForSingleObject(m_process, 10000);
        }
        ::CloseHandle(m_process);
    }
    if (m_output != nullptr) ::CloseHandle(m_output);
}

DWORD WinChild::Wait(DWORD milliseconds) {
    // STILL_ACTIVE stands for both no process and time run out.
    if (m_process == nullptr) return STILL_ACTIVE;
    if (::WaitForSingleObject(m_process, milliseconds) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    ::GetExitCodeProcess(m_process, &code);
    return code;
}

std::string WinChild::Output() {
    // Only what is there: a process the child left running may hold the pipe open for long.
    DWORD available = 0;
    while (m_output != nullptr &&
           ::PeekNamedPipe(m_output, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        // Reading no more than the peek reported keeps ReadFile from blocking. The text gathers in
        // m_text, so each call returns everything read so far.
        std::string chunk(available, '\0');
        DWORD got = 0;
        if (!::ReadFile(m_output, chunk.data(), available, &got, nullptr) || got == 0) break;
        m_text.append(chunk.data(), got);
    }
    return m_text;
}

void WinChild::Terminate(UINT exitCode) {
    if (m_process != nullptr) ::TerminateProcess(m_process, exitCode);
}

std::vector<DWORD> ChildrenOf(DWORD parent) {
    std::vector<DWORD> children;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return children;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is set first.
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == parent) children.push_back(entry.th32ProcessID);
    }
    ::CloseHandle(snapshot);
    return children;
}

bool IsRunning(DWORD pid) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) return false;
    // An ended process can still be opened while someone holds a handle to it, so opening it
    // proves nothing; its handle is signalled once it has ended, and only a time-out means it
    // runs.
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

}  // namespace qmtest
