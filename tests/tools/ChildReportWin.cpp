// A child for Steam.exe's tests on Windows, doing what its first argument says:
//   report              writes "report" in its working folder: "<SteamAppId> <SteamGameId>", the
//                       folder, "<second argument>|<third argument>" and its parent's exe name
//   exit N              exits with code N
//   sleep MS            sleeps, then exits 0
//   leave MS FILE       starts a copy of itself that writes "yes" to FILE after MS and exits 3 at
//                       once, leaving that copy running
#include <cstdlib>
#include <string>

#include "platform/text/WindowsApi.h"

// After windows.h.
#include <tlhelp32.h>

namespace {

std::string Utf8(const std::wstring& text) {
    std::string out(text.size() * 3, '\0');
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                              static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(static_cast<size_t>(length));
    return out;
}

std::string Variable(const wchar_t* name) {
    wchar_t value[256];
    const DWORD length = ::GetEnvironmentVariableW(name, value, 256);
    return length > 0 && length < 256 ? Utf8(value) : "";
}

std::wstring ParentName() {
    const DWORD self = ::GetCurrentProcessId();
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
    std::wstring name;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID == parent) name = entry.szExeFile;
    ::CloseHandle(snapshot);
    return name;
}

void WriteText(const std::wstring& path, const std::string& text) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring what = argc > 1 ? argv[1] : L"";
    if (what == L"report") {
        wchar_t here[MAX_PATH];
        ::GetCurrentDirectoryW(MAX_PATH, here);
        WriteText(L"report", Variable(L"SteamAppId") + " " + Variable(L"SteamGameId") + "\n" +
                                 Utf8(here) + "\n" + (argc > 2 ? Utf8(argv[2]) : "") + "|" +
                                 (argc > 3 ? Utf8(argv[3]) : "") + "\n" + Utf8(ParentName()) +
                                 "\n");
        return 0;
    }
    if (what == L"exit" && argc == 3) return static_cast<int>(std::wcstoul(argv[2], nullptr, 10));
    if (what == L"sleep" && argc == 3) {
        ::Sleep(std::wcstoul(argv[2], nullptr, 10));
        return 0;
    }
    if (what == L"leave" && argc == 4) {
        wchar_t self[MAX_PATH];
        ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring commandLine =
            std::wstring(L"probe late ") + argv[2] + L" \"" + argv[3] + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!::CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &startup, &process))
            return 1;
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        return 3;
    }
    if (what == L"late" && argc == 4) {
        ::Sleep(std::wcstoul(argv[2], nullptr, 10));
        WriteText(argv[3], "yes\n");
        return 0;
    }
    return 2;
}
