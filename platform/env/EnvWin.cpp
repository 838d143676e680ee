// The Win32 implementation of Env: the system's own calls, its share modes and its error codes.
#include "platform/env/Env.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include "platform/text/Ansi.h"
#include "platform/text/CommandLineQuote.h"

// After windows.h (through Env.h).
#include <tlhelp32.h>

namespace {

// A near errno for callers that look there; the exact reason stays in GetLastError().
int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EAGAIN;
        case ERROR_ACCESS_DENIED:
            return EACCES;
        default:
            return EIO;
    }
}

// Fails with the calling thread's last error, mirrored in errno.
template <class T>
T Failed(T result) {
    errno = ErrnoOf(::GetLastError());
    return result;
}

HANDLE HandleOf(int fd) {
    auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) ::SetLastError(ERROR_INVALID_HANDLE);
    return handle;
}

std::wstring Wide(const char* nativePath) {
    return NativeToPath(nativePath ? nativePath : "");
}

struct HandleCloser {
    void operator()(HANDLE h) const {
        if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// Past this length (a folder's limit, the shortest of the plain form's) a path reaches the
// system's file calls only in its "\\?\" form, unless the system lifts the limit itself.
constexpr size_t kPlainPathLimit = MAX_PATH - 12;
constexpr wchar_t kVerbatimPrefix[] = L"\\\\?\\";

std::wstring FullPathOf(LPCWSTR path) {
    DWORD need = ::GetFullPathNameW(path, 0, nullptr, nullptr);
    if (need == 0) return std::wstring();
    std::wstring full(need, L'\0');
    DWORD n = ::GetFullPathNameW(path, need, full.data(), nullptr);
    if (n == 0 || n >= need) return std::wstring();
    full.resize(n);
    return full;
}

// The name the system's file calls take for `path`: itself while it is short, else its full
// path in the verbatim form, which the system takes as it stands (so it is made full, with
// backslashes only, first). A name the system cannot make full stays as it was, and the call
// then fails with the system's own reason.
std::wstring SystemPath(LPCWSTR path) {
    if (!path || !*path) return path ? path : L"";
    // Already verbatim, or a device's name (\\.\...), which has no long form.
    if (std::wcsncmp(path, kVerbatimPrefix, 4) == 0 || std::wcsncmp(path, L"\\\\.\\", 4) == 0)
        return path;
    std::wstring full = FullPathOf(path);
    if (full.size() < kPlainPathLimit) return path;
    // "\\server\share\..." takes the UNC form of the prefix.
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return kVerbatimPrefix + full;
}

// A program start takes no verbatim name (the shell and the process's own current folder keep
// the plain form's limit): a long name is given in its short form where the volume keeps one
// that fits, else as it is, and the start then fails with the system's reason.
std::wstring StartPath(const std::wstring& path) {
    if (path.empty()) return path;
    std::wstring system = SystemPath(path.c_str());
    if (system.compare(0, 4, kVerbatimPrefix) != 0) return path;
    DWORD need = ::GetShortPathNameW(system.c_str(), nullptr, 0);
    if (need == 0) return path;
    std::wstring shortName(need, L'\0');
    DWORD n = ::GetShortPathNameW(system.c_str(), shortName.data(), need);
    if (n == 0 || n >= need) return path;
    shortName.resize(n);
    if (shortName.compare(0, 4, kVerbatimPrefix) == 0) shortName.erase(0, 4);
    if (shortName.compare(0, 4, L"UNC\\") == 0) shortName.replace(0, 4, L"\\\\");
    return shortName.size() < kPlainPathLimit ? shortName : path;
}

class Win32EnvImpl final : public Env {
  public:
    DWORD GetFileAttributes(LPCWSTR path) override {
        return ::GetFileAttributesW(SystemPath(path).c_str());
    }

    bool SetFileAttributes(LPCWSTR path, DWORD attributes) override {
        return ::SetFileAttributesW(SystemPath(path).c_str(), attributes) != FALSE;
    }

    // The system refuses a file that is open without FILE_SHARE_DELETE (sharing violation), a
    // read-only file and a running image (access denied).
    bool DeleteFile(LPCWSTR path) override {
        return ::DeleteFileW(SystemPath(path).c_str()) != FALSE;
    }

    bool MoveFile(LPCWSTR from, LPCWSTR to) override {
        return ::MoveFileW(SystemPath(from).c_str(), SystemPath(to).c_str()) != FALSE;
    }

    // A program's right to run comes from its name and the folder's rights, not from bits of the
    // file: there is nothing to copy.
    bool CopyPermissions(LPCWSTR, int) override { return true; }

    bool GetFileIdentity(LPCWSTR path, FileIdentity* identity) override {
        // No access asked and every sharing granted: the look disturbs no other opener.
        UniqueHandle look(::CreateFileW(
            SystemPath(path).c_str(), FILE_READ_ATTRIBUTES,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (look.get() == INVALID_HANDLE_VALUE) return false;
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(look.get(), &info)) return false;
        identity->link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        identity->directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        identity->names = info.nNumberOfLinks;
        identity->volume = info.dwVolumeSerialNumber;
        identity->index =
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        return true;
    }

    bool RemoveName(LPCWSTR name) override {
        const std::wstring system = SystemPath(name);
        LPCWSTR path = system.c_str();
        DWORD attrs = ::GetFileAttributesW(path);
        if (attrs == INVALID_FILE_ATTRIBUTES) return false;
        // The system removes a reparse point itself, never what it leads to.
        if (attrs & FILE_ATTRIBUTE_REPARSE_POINT)
            return ((attrs & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(path)
                                                       : ::DeleteFileW(path)) != FALSE;
        if (!(attrs & FILE_ATTRIBUTE_READONLY)) return ::DeleteFileW(path) != FALSE;
        // Read-only belongs to the file, which keeps its other names: lifted only on this handle
        // for the removal and put back on the same handle, so the names that stay keep it.
        UniqueHandle file(::CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr));
        if (file.get() == INVALID_HANDLE_VALUE) return false;
        FILE_BASIC_INFO kept{};
        if (!::GetFileInformationByHandleEx(file.get(), FileBasicInfo, &kept, sizeof kept))
            return false;
        // Zero times leave the times as they are.
        FILE_BASIC_INFO writable{};
        writable.FileAttributes = kept.FileAttributes & ~FILE_ATTRIBUTE_READONLY;
        if (writable.FileAttributes == 0) writable.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        FILE_BASIC_INFO back{};
        back.FileAttributes = kept.FileAttributes;
        if (!::SetFileInformationByHandle(file.get(), FileBasicInfo, &writable, sizeof writable))
            return false;
        FILE_DISPOSITION_INFO dispose{TRUE};
        BOOL removed =
            ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose, sizeof dispose);
        DWORD error = ::GetLastError();
        ::SetFileInformationByHandle(file.get(), FileBasicInfo, &back, sizeof back);
        ::SetLastError(error);
        return removed != FALSE;
    }

    bool ClearReadOnly(LPCWSTR path, const FileIdentity& expected) override {
        // The name itself, a reparse point included, so that one swapped in is seen and refused
        // rather than followed.
        UniqueHandle file(
            ::CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (file.get() == INVALID_HANDLE_VALUE) return false;
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(file.get(), &info)) return false;
        std::uint64_t index =
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
            info.dwVolumeSerialNumber != expected.volume || index != expected.index) {
            ::SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        // Zero times leave the times as they are.
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = info.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY;
        if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        return ::SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic) !=
               FALSE;
    }

    bool CreateHardLink(LPCWSTR newName, LPCWSTR existing) override {
        return ::CreateHardLinkW(SystemPath(newName).c_str(), SystemPath(existing).c_str(),
                                 nullptr) != FALSE;
    }

    bool ReplaceFile(LPCWSTR from, LPCWSTR to) override {
        return ::MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
    }

    bool FlushFolder(LPCWSTR folder) override {
        const std::wstring name = SystemPath(folder && *folder ? folder : L".");
        UniqueHandle dir(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                       nullptr));
        if (dir.get() == INVALID_HANDLE_VALUE) return false;
        if (::FlushFileBuffers(dir.get())) return true;
        DWORD error = ::GetLastError();
        // The file system journals its names, and the renames that matter were made with
        // MOVEFILE_WRITE_THROUGH, which returns only once the change is on the disk. Where the
        // system will not flush a folder handle (older systems, some file systems, Wine), there
        // is nothing left that a flush would add.
        if (error == ERROR_INVALID_FUNCTION || error == ERROR_ACCESS_DENIED ||
            error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED)
            return true;
        ::SetLastError(error);
        return false;
    }

    DWORD GetLastError() override { return ::GetLastError(); }

    int OpenFile(const char* nativePath, int flags, int mode) override {
        int access = flags & (_O_RDONLY | _O_WRONLY | _O_RDWR);
        DWORD desired = access == _O_WRONLY ? GENERIC_WRITE
                        : access == _O_RDWR ? GENERIC_READ | GENERIC_WRITE
                                            : GENERIC_READ;
        DWORD disposition = OPEN_EXISTING;
        if (flags & _O_CREAT) {
            disposition = (flags & _O_EXCL)    ? CREATE_NEW
                          : (flags & _O_TRUNC) ? CREATE_ALWAYS
                                               : OPEN_ALWAYS;
        } else if (flags & _O_TRUNC) {
            disposition = TRUNCATE_EXISTING;
        }
        DWORD share =
            static_cast<DWORD>(mode) & (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        // Not inherited: a program this process starts must not hold our files (and their share
        // modes) for its own life.
        SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
        // A new file is made at the name itself, never through a reparse point there.
        DWORD attributes = FILE_ATTRIBUTE_NORMAL;
        if (disposition == CREATE_NEW || (flags & kOpenNoFollow))
            attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
        HANDLE file = ::CreateFileW(SystemPath(Wide(nativePath).c_str()).c_str(), desired, share,
                                    &security, disposition, attributes, nullptr);
        if (file == INVALID_HANDLE_VALUE) return Failed(-1);
        int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY | access);
        if (fd < 0) {
            ::CloseHandle(file);
            ::SetLastError(ERROR_TOO_MANY_OPEN_FILES);
            return Failed(-1);
        }
        return fd;
    }

    long ReadFile(int fd, void* data, size_t count) override {
        HANDLE file = HandleOf(fd);
        if (file == INVALID_HANDLE_VALUE) return Failed(-1L);
        DWORD done = 0;
        DWORD want = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
        if (!::ReadFile(file, data, want, &done, nullptr)) {
            DWORD error = ::GetLastError();
            if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
            return Failed(-1L);
        }
        return static_cast<long>(done);
    }

    long WriteFile(int fd, const void* data, size_t count) override {
        HANDLE file = HandleOf(fd);
        if (file == INVALID_HANDLE_VALUE) return Failed(-1L);
        DWORD done = 0;
        DWORD want = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
        if (!::WriteFile(file, data, want, &done, nullptr)) return Failed(-1L);
        return static_cast<long>(done);
    }

    bool FlushFileBuffers(int fd) override {
        HANDLE file = HandleOf(fd);
        if (file == INVALID_HANDLE_VALUE || !::FlushFileBuffers(file)) return Failed(false);
        return true;
    }

    int SpawnProcess(const std::vector<std::string>& argv, const std::string& directory,
                     pid_t* pid) override {
        if (argv.empty()) return ERROR_INVALID_PARAMETER;
        std::wstring file = StartPath(NativeToPath(argv[0]));
        std::wstring parameters;
        for (size_t i = 1; i < argv.size(); ++i)
            AppendCommandLineArgument(&parameters, FromUtf8(argv[i]));
        std::wstring folder = StartPath(NativeToPath(directory));
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        // No asynchronous start: the call returns once the process exists (or has failed), and
        // no error box is shown for a missing program.
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
        info.lpVerb = L"open";
        info.lpFile = file.c_str();
        info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
        info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
        info.nShow = SW_SHOWNORMAL;
        if (!::ShellExecuteExW(&info)) {
            DWORD error = ::GetLastError();
            return error != 0 ? static_cast<int>(error) : ERROR_FILE_NOT_FOUND;
        }
        // A document opened by a program that was already running has no process of its own.
        if (!info.hProcess) return ERROR_INVALID_HANDLE;
        UniqueHandle process(info.hProcess);
        *pid = static_cast<pid_t>(::GetProcessId(info.hProcess));
        return 0;
    }

    DWORD GetCurrentProcessId() override { return ::GetCurrentProcessId(); }

    bool SnapshotProcesses(std::vector<ProcessEntry>* entries) override {
        entries->clear();
        UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        if (snapshot.get() == INVALID_HANDLE_VALUE) return false;
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        if (!::Process32FirstW(snapshot.get(), &entry)) return false;
        do {
            ProcessEntry e;
            e.pid = entry.th32ProcessID;
            e.parentPid = entry.th32ParentProcessID;
            e.exeName = entry.szExeFile;
            entries->push_back(std::move(e));
        } while (::Process32NextW(snapshot.get(), &entry));
        return true;
    }

    bool TerminateProcess(DWORD pid, UINT exitCode) override {
        UniqueHandle process(::OpenProcess(PROCESS_TERMINATE, FALSE, pid));
        return process && ::TerminateProcess(process.get(), exitCode) != FALSE;
    }

    int StartChild(const std::vector<std::string>& argv, const std::string& directory,
                   WatchedChild* child) override {
        *child = WatchedChild();
        if (argv.empty()) return ERROR_INVALID_PARAMETER;
        std::wstring file = StartPath(NativeToPath(argv[0]));
        // The program's own name first, as the shell would put it, so its argument list is the
        // one a start through the shell gives.
        std::wstring line;
        AppendCommandLineArgument(&line, file);
        for (size_t i = 1; i < argv.size(); ++i)
            AppendCommandLineArgument(&line, FromUtf8(argv[i]));
        std::wstring folder = StartPath(NativeToPath(directory));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_SHOWNORMAL;
        PROCESS_INFORMATION info{};
        if (!::CreateProcessW(file.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
            DWORD error = ::GetLastError();
            return error != 0 ? static_cast<int>(error) : ERROR_FILE_NOT_FOUND;
        }
        ::CloseHandle(info.hThread);
        child->pid = static_cast<pid_t>(info.dwProcessId);
        child->handle = reinterpret_cast<std::intptr_t>(info.hProcess);
        return 0;
    }

    bool PollChild(WatchedChild* child, ChildEnd* end) override {
        HANDLE process = reinterpret_cast<HANDLE>(child->handle);
        if (!process) {
            ::SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        DWORD wait = ::WaitForSingleObject(process, 0);
        if (wait == WAIT_TIMEOUT) {
            *end = ChildEnd();
            return true;
        }
        DWORD code = 0;
        if (wait != WAIT_OBJECT_0 || !::GetExitCodeProcess(process, &code)) return false;
        end->code = code;
        end->kind = code == 0            ? ChildEnd::Kind::kEndedFromOutside
                    : code >= 0xC0000000 ? ChildEnd::Kind::kCrashed
                                         : ChildEnd::Kind::kExited;
        return true;
    }

    bool EndChild(WatchedChild* child) override {
        HANDLE process = reinterpret_cast<HANDLE>(child->handle);
        if (!process) {
            ::SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        if (::WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return true;
        // The handle is the child's own: no other program can be reached through it.
        ::TerminateProcess(process, 1);
        return ::WaitForSingleObject(process, 30000) == WAIT_OBJECT_0;
    }

    void CloseChild(WatchedChild* child) override {
        if (child->handle) ::CloseHandle(reinterpret_cast<HANDLE>(child->handle));
        *child = WatchedChild();
    }

    CString GetModuleFileName(size_t bufferChars) override {
        // The system fills the buffer to its end and says ERROR_INSUFFICIENT_BUFFER when the path
        // was cut: the buffer grows until the whole path fits (at most the system's longest).
        std::wstring buffer(MAX_PATH, L'\0');
        for (;;) {
            ::SetLastError(ERROR_SUCCESS);
            DWORD n =
                ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
            if (n == 0) return CString();
            if (n < buffer.size() && ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
                buffer.resize(n);
                break;
            }
            if (buffer.size() >= 65536) return CString();
            buffer.resize(buffer.size() * 2);
        }
        CString path(buffer);
        if (bufferChars > 0 && path.size() > bufferChars - 1) path.resize(bufferChars - 1);
        return path;
    }

    DWORD GetTickCount() override { return ::GetTickCount(); }

    void Sleep(DWORD milliseconds) override { ::Sleep(milliseconds); }

    bool GetLocalTime(std::tm* out) override {
        SYSTEMTIME now{};
        ::GetLocalTime(&now);
        *out = std::tm{};
        out->tm_year = now.wYear - 1900;
        out->tm_mon = now.wMonth - 1;
        out->tm_mday = now.wDay;
        out->tm_hour = now.wHour;
        out->tm_min = now.wMinute;
        out->tm_sec = now.wSecond;
        out->tm_wday = now.wDayOfWeek;
        out->tm_isdst = -1;
        return true;
    }

    void OutputDebugString(LPCWSTR text) override {
        (::OutputDebugStringW)(text ? text : L"");
        const char* where = std::getenv("QM_DEBUG_OUTPUT");
        if (!where || !*where) return;
        std::string line = ToUtf8(text ? text : L"") + "\n";
        if (std::strcmp(where, "1") == 0) {
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
            return;
        }
        UniqueHandle file(::CreateFileW(NativeToPath(where).c_str(), FILE_APPEND_DATA,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.get() == INVALID_HANDLE_VALUE) return;
        DWORD written = 0;
        ::WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }

    DWORD GetFileVersionInfoSize(LPCWSTR path) override {
        DWORD ignored = 0;
        return ::GetFileVersionInfoSizeW(SystemPath(path).c_str(), &ignored);
    }

    bool GetFileVersionInfo(LPCWSTR path, DWORD size, void* data) override {
        return ::GetFileVersionInfoW(SystemPath(path).c_str(), 0, size, data) != FALSE;
    }

    bool VerQueryRoot(const void* data, DWORD, VS_FIXEDFILEINFO* info) override {
        void* fixed = nullptr;
        UINT length = 0;
        if (!data || !::VerQueryValueW(data, L"\\", &fixed, &length) || !fixed ||
            length < sizeof(VS_FIXEDFILEINFO))
            return false;
        std::memcpy(info, fixed, sizeof(VS_FIXEDFILEINFO));
        return info->dwSignature == VS_FFI_SIGNATURE;
    }
};

}  // namespace

Env* Win32Env() {
    static Win32EnvImpl env;
    return &env;
}

Env* Env::Default() {
    return Win32Env();
}
