// Env: the one interface through which the launcher's own code reaches the operating system for
// files by name, processes, its own module, time, the debugger output and version blocks.
//
// Contract: a seam of the Seam<T> shape (Seam.h). Env::Current() is never null; the default is the
// system's own implementation (POSIX on Linux, Win32 on Windows). A test installs another one (an
// EnvWrapper that faults or records a call, a fixed clock) with ScopedEnv for its own life. Every
// method may be called from any thread; implementations hold no locks across calls.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/env/Seam.h"
#include "platform/text/CString.h"

#ifndef _WIN32
// On Windows these come from the system's own headers (platform/text/ApiTypes.h).
// File attribute bits with their Windows values.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// Error codes a failed call leaves behind (GetLastError), with their Windows values.
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
#endif

// The open flag (Env::OpenFile) that opens a name itself, never what a link there leads to:
// open(2)'s O_NOFOLLOW on Linux (a link fails the open); on Windows a bit of our own that the
// runtime's flags leave free, for FILE_FLAG_OPEN_REPARSE_POINT (the caller refuses what it got).
#ifdef _WIN32
inline constexpr int kOpenNoFollow = 0x01000000;
#else
inline constexpr int kOpenNoFollow = O_NOFOLLOW;
#endif

// What a name itself leads to, looked at without following a link (lstat; on Windows a handle
// opened on the reparse point itself).
struct FileIdentity {
    // A symbolic link (Windows: any reparse point): the name is the link, not what it leads to.
    bool link = false;
    bool directory = false;
    // How many names the file has (hard links); a link counts as one file of its own.
    DWORD names = 0;
    // Device and inode (Windows: volume serial number and file index): equal for two names of
    // one file.
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool SameFileAs(const FileIdentity& other) const {
        return volume == other.volume && index == other.index;
    }
};

// How a watched child stands, as the system tells it.
struct ChildEnd {
    enum class Kind {
        kRunning,
        // It ended by itself with `code` (not 0).
        kExited,
        // It ended by a fault of its own: Linux a signal other than the four below (`code` is
        // the signal); Windows an exception status (`code` at or past 0xC0000000).
        kCrashed,
        // It was ended from outside: Linux SIGTERM, SIGKILL, SIGHUP or SIGINT (`code` is the
        // signal); on both an end with code 0 (Wine reports a Windows program ended by any Unix
        // signal so, and a program that stops before it has done its work says no success by
        // itself).
        kEndedFromOutside,
    };
    Kind kind = Kind::kRunning;
    DWORD code = 0;
};

// A program started to be watched (Env::StartChild). Until CloseChild lets go of it, its number
// names that very process however it has ended (Linux: the child is not reaped before; Windows:
// its handle stays open), so ending it can never reach another program that took the number.
struct WatchedChild {
    pid_t pid = -1;
    std::intptr_t handle = 0;  // Windows: the process handle
    bool reaped = false;       // Linux: its end has been collected, the number is free again
    ChildEnd end;              // Linux: the end collected
};

struct ProcessEntry {
    DWORD pid = 0;
    DWORD parentPid = 0;
    // The executable file name the process was started under, without its folder.
    CString exeName;
};

#ifndef _WIN32
// The fixed part of a version block, laid out as on Windows.
struct VS_FIXEDFILEINFO {
    DWORD dwSignature;  // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
#endif

class Env : public Seam<Env> {
  public:
    virtual ~Env() = default;

    // The system's own implementation: PosixEnv() on Linux, Win32Env() on Windows.
    static Env* Default();

    // Files by name. Paths are relative to the current directory unless absolute.
    virtual DWORD GetFileAttributes(LPCWSTR path) = 0;  // INVALID_FILE_ATTRIBUTES when missing
    virtual bool SetFileAttributes(LPCWSTR path, DWORD attributes) = 0;
    // Fails with ERROR_SHARING_VIOLATION while an opener holds the file (on Windows one that does
    // not share deletion), and with ERROR_ACCESS_DENIED for a read-only file or a running image.
    virtual bool DeleteFile(LPCWSTR path) = 0;
    // A plain move; fails with ERROR_ALREADY_EXISTS when the target exists.
    virtual bool MoveFile(LPCWSTR from, LPCWSTR to) = 0;
    // Gives the open file `fd` (OpenFile's descriptor) the permission bits of the file `model`
    // (a downloaded program must be runnable like the one it replaces). Through the descriptor,
    // so the bits land on the file that was written and on nothing another name leads to.
    // Windows keeps no such bits on a file: there it only succeeds.
    virtual bool CopyPermissions(LPCWSTR model, int fd) = 0;
    // What `path` itself is, without following a link; false (ERROR_FILE_NOT_FOUND) when no such
    // name exists.
    virtual bool GetFileIdentity(LPCWSTR path, FileIdentity* identity) = 0;
    // Removes the name `path` and nothing else: a link goes itself, never what it leads to, and a
    // file with other names only loses this one, its attributes (read-only included) left as
    // they were for the names that stay. No share test on Linux: taking a link or a second name
    // away takes the file from no opener (Windows still refuses a file held without delete
    // sharing, and a running image).
    virtual bool RemoveName(LPCWSTR path) = 0;
    // Clears the read-only attribute of the file `path` names, only while that name is itself the
    // regular file `expected` identifies (GetFileIdentity's look a moment before): the bit is
    // cleared through a descriptor (Windows: a handle) of the name itself, never by the name
    // again, so a link or another file swapped in after the look gains no write bit. Fails with
    // ERROR_ACCESS_DENIED when the name now leads elsewhere, ERROR_FILE_NOT_FOUND when it is gone.
    virtual bool ClearReadOnly(LPCWSTR path, const FileIdentity& expected) = 0;
    // A second name for an existing file; fails with ERROR_ALREADY_EXISTS when newName exists.
    virtual bool CreateHardLink(LPCWSTR newName, LPCWSTR existing) = 0;
    // Puts `from` in the place of `to` in one step: at no moment is `to` missing, and a stop at
    // any point leaves either the old or the new file under that name. Both lie in one folder.
    // Windows refuses it (ERROR_ACCESS_DENIED) while `to` is a running image: that one can only
    // be moved aside first.
    virtual bool ReplaceFile(LPCWSTR from, LPCWSTR to) = 0;
    // Makes the folder's names (creations, renames, deletions so far) survive a power cut.
    virtual bool FlushFolder(LPCWSTR folder) = 0;
    // The calling thread's error code from its last failed call above (on Windows the system's
    // own GetLastError).
    virtual DWORD GetLastError() = 0;

    // File contents, for the file classes (platform/file): integer descriptors, -1 / false on
    // failure. Behind this seam so that a test can stop or fail any read or write.
    //   Linux: POSIX descriptors; `flags` and `mode` are open(2)'s; the failure is in errno.
    //   Windows: C runtime descriptors over a CreateFileW handle (_open_osfhandle). `flags` takes
    //   the runtime's _O_RDONLY / _O_WRONLY / _O_RDWR for the access and _O_CREAT, _O_TRUNC,
    //   _O_EXCL for the disposition (_O_CREAT | _O_EXCL makes a new file, and a
    //   name that exists already, a link included, fails it), and kOpenNoFollow to open a
    //   reparse point itself rather than what it leads to; `mode` is the share mode, the
    //   FILE_SHARE_* bits, enforced by the system against every other opener. The failure is the
    //   thread's GetLastError() (a test that fails a call sets it with SetLastError); errno gets a
    //   near equivalent. Reads stop at the end of the file with 0 on both.
    virtual int OpenFile(const char* nativePath, int flags, int mode) = 0;
    virtual long ReadFile(int fd, void* data, size_t count) = 0;
    virtual long WriteFile(int fd, const void* data, size_t count) = 0;
    // Waits until what was written to the file is on the disk.
    virtual bool FlushFileBuffers(int fd) = 0;

    // Processes.
    // Starts argv[0] (a path) with the arguments argv[1..] (UTF-8), in directory unless that is
    // empty, with our environment and none of our descriptors or handles. Returns once the
    // program's image runs: 0 with *pid set, or the reason of the failed start (a missing or
    // non-executable program): errno on Linux, the system's error code on Windows, never 0.
    //   Windows: ShellExecuteExW with the verb "open"; each argument is quoted so that the
    //   program's CommandLineToArgvW gives it back exactly.
    virtual int SpawnProcess(const std::vector<std::string>& argv, const std::string& directory,
                             pid_t* pid) = 0;
    virtual DWORD GetCurrentProcessId() = 0;
    // A snapshot of all processes in the order the system lists them (Toolhelp32's walk, the
    // /proc folder's), which callers that act on the first match keep; false when it cannot be
    // taken.
    virtual bool SnapshotProcesses(std::vector<ProcessEntry>* entries) = 0;
    virtual bool TerminateProcess(DWORD pid, UINT exitCode) = 0;
    // A child to watch until it has shown that it works (the self-update's new launcher).
    //   StartChild: as SpawnProcess, except that the file is started as a program whatever its
    //     name ends with (Windows: CreateProcessW; the shell's "open" would choose a program by
    //     the extension) and that the child stays ours: 0, or the reason of the failed start.
    //   PollChild: without waiting, whether it still runs or how it ended; false when the system
    //     cannot tell.
    //   EndChild: ends a running child at once (SIGKILL, TerminateProcess) and waits until it
    //     has ended; true also for one that had ended already.
    //   CloseChild: lets go of it; a child still running runs on.
    virtual int StartChild(const std::vector<std::string>& argv, const std::string& directory,
                           WatchedChild* child) = 0;
    virtual bool PollChild(WatchedChild* child, ChildEnd* end) = 0;
    virtual bool EndChild(WatchedChild* child) = 0;
    virtual void CloseChild(WatchedChild* child) = 0;

    // The full path of the running executable, however long (0), or cut to bufferChars - 1
    // characters (a buffer of bufferChars characters with its terminating NUL, as the system's
    // call fills it). An empty path when the system cannot tell.
    virtual CString GetModuleFileName(size_t bufferChars = 0) = 0;

    // Milliseconds since an arbitrary start, wrapping at 2^32 like GetTickCount.
    virtual DWORD GetTickCount() = 0;
    virtual void Sleep(DWORD milliseconds) = 0;
    // The local date and time; false when it cannot be had.
    virtual bool GetLocalTime(std::tm* out) = 0;

    // The debugger's output (on Windows the system's), and a sink for runs without a debugger:
    // silent unless QM_DEBUG_OUTPUT is set; "1" sends the text to stderr, anything else names a
    // file that each text is appended to as one UTF-8 line.
    virtual void OutputDebugString(LPCWSTR text) = 0;

    // Version block of an executable file: its size (0 when there is none), its bytes, and the
    // fixed part within those bytes (the query of the root block "\").
    virtual DWORD GetFileVersionInfoSize(LPCWSTR path) = 0;
    virtual bool GetFileVersionInfo(LPCWSTR path, DWORD size, void* data) = 0;
    virtual bool VerQueryRoot(const void* data, DWORD size, VS_FIXEDFILEINFO* info) = 0;
};

// The real operating system (Env::Default()). Tests that run on both systems wrap
// Env::Default().
#ifdef _WIN32
Env* Win32Env();
#else
Env* PosixEnv();
#endif

// The characters that separate a path's components (Windows takes both slashes), and whether a
// path may begin with a drive ("C:\\").
#ifdef _WIN32
inline constexpr wchar_t kPathSeparators[] = L"\\/";
inline constexpr bool kPathsHaveDrives = true;
#else
inline constexpr wchar_t kPathSeparators[] = L"/";
inline constexpr bool kPathsHaveDrives = false;
#endif

// Installs an Env for the life of this object (tests).
using ScopedEnv = Scoped<Env>;

// An Env that passes every call to another one; tests override the calls they fault.
class EnvWrapper : public Env {
  public:
    explicit EnvWrapper(Env* target) : m_target(target) {}
    DWORD GetFileAttributes(LPCWSTR p) override { return m_target->GetFileAttributes(p); }
    bool SetFileAttributes(LPCWSTR p, DWORD a) override {
        return m_target->SetFileAttributes(p, a);
    }
    bool DeleteFile(LPCWSTR p) override { return m_target->DeleteFile(p); }
    bool MoveFile(LPCWSTR f, LPCWSTR t) override { return m_target->MoveFile(f, t); }
    bool CopyPermissions(LPCWSTR m, int fd) override { return m_target->CopyPermissions(m, fd); }
    bool GetFileIdentity(LPCWSTR p, FileIdentity* id) override {
        return m_target->GetFileIdentity(p, id);
    }
    bool RemoveName(LPCWSTR p) override { return m_target->RemoveName(p); }
    bool ClearReadOnly(LPCWSTR p, const FileIdentity& id) override {
        return m_target->ClearReadOnly(p, id);
    }
    bool CreateHardLink(LPCWSTR n, LPCWSTR e) override { return m_target->CreateHardLink(n, e); }
    bool ReplaceFile(LPCWSTR f, LPCWSTR t) override { return m_target->ReplaceFile(f, t); }
    bool FlushFolder(LPCWSTR f) override { return m_target->FlushFolder(f); }
    DWORD GetLastError() override { return m_target->GetLastError(); }
    int OpenFile(const char* p, int flags, int mode) override {
        return m_target->OpenFile(p, flags, mode);
    }
    long ReadFile(int fd, void* d, size_t n) override { return m_target->ReadFile(fd, d, n); }
    long WriteFile(int fd, const void* d, size_t n) override {
        return m_target->WriteFile(fd, d, n);
    }
    bool FlushFileBuffers(int fd) override { return m_target->FlushFileBuffers(fd); }
    int SpawnProcess(const std::vector<std::string>& argv, const std::string& dir,
                     pid_t* pid) override {
        return m_target->SpawnProcess(argv, dir, pid);
    }
    DWORD GetCurrentProcessId() override { return m_target->GetCurrentProcessId(); }
    bool SnapshotProcesses(std::vector<ProcessEntry>* e) override {
        return m_target->SnapshotProcesses(e);
    }
    bool TerminateProcess(DWORD pid, UINT code) override {
        return m_target->TerminateProcess(pid, code);
    }
    int StartChild(const std::vector<std::string>& argv, const std::string& dir,
                   WatchedChild* child) override {
        return m_target->StartChild(argv, dir, child);
    }
    bool PollChild(WatchedChild* child, ChildEnd* end) override {
        return m_target->PollChild(child, end);
    }
    bool EndChild(WatchedChild* child) override { return m_target->EndChild(child); }
    void CloseChild(WatchedChild* child) override { m_target->CloseChild(child); }
    CString GetModuleFileName(size_t n) override { return m_target->GetModuleFileName(n); }
    DWORD GetTickCount() override { return m_target->GetTickCount(); }
    void Sleep(DWORD ms) override { m_target->Sleep(ms); }
    bool GetLocalTime(std::tm* out) override { return m_target->GetLocalTime(out); }
    void OutputDebugString(LPCWSTR t) override { m_target->OutputDebugString(t); }
    DWORD GetFileVersionInfoSize(LPCWSTR p) override { return m_target->GetFileVersionInfoSize(p); }
    bool GetFileVersionInfo(LPCWSTR p, DWORD s, void* d) override {
        return m_target->GetFileVersionInfo(p, s, d);
    }
    bool VerQueryRoot(const void* d, DWORD s, VS_FIXEDFILEINFO* i) override {
        return m_target->VerQueryRoot(d, s, i);
    }

  protected:
    Env* m_target;
};

// Debugger output, the way the launcher's code spells it, through Env so that a test can read it.
#ifdef _WIN32
// The system declares the function itself; its name is taken over here for the launcher's calls
// (the Win32 Env passes each text on to the system's, which it calls as (::OutputDebugStringW)).
#define OutputDebugStringW(text) (Env::Current()->OutputDebugString(text))
#else
inline void OutputDebugStringW(LPCWSTR text) {
    Env::Current()->OutputDebugString(text);
}
#endif
