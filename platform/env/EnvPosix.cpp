// The POSIX implementation of Env.
#include "platform/env/Env.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>

#include "platform/env/ProcStat.h"
#include "platform/env/ShareLock.h"
#include "platform/env/VersionRecord.h"
#include "platform/text/Ansi.h"

// Carries out Win32-style file, process, clock and version calls with Linux system calls, keeping
// some Windows rules that POSIX lacks, such as refusing to delete a read-only or open file. Wide
// paths pass through PathToNative, and many failures go through Fail, which turns errno into a
// Win32 code that GetLastError returns. The object has no fields: a child's state lives in the
// caller's WatchedChild, which StartChild fills, PollChild and EndChild update and CloseChild
// clears. Version data is sized first, then read into the caller's buffer, then unpacked by
// VerQueryRoot.
extern char** environ;

#ifndef RENAME_NOREPLACE
// The kernel's flag value for renameat2, for C library headers that do not define it.
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace {

// Kept per thread, so a failure on one thread does not change what GetLastError tells another.
// Success does not reset it: the value means something only right after a call that failed and set
// it.
thread_local DWORD t_lastError = 0;

// Several errno values share one code, and whatever is not listed, such as EISDIR, EIO or ESRCH,
// becomes ERROR_ACCESS_DENIED. EAGAIN is what DeleteFile passes for a file in use, hence the
// sharing violation.
DWORD ErrnoToWin32(int err) {
    switch (err) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
        case ENAMETOOLONG:
            return ERROR_PATH_NOT_FOUND;
        case EEXIST:
        case ENOTEMPTY:
            return ERROR_ALREADY_EXISTS;
        case EAGAIN:
            return ERROR_SHARING_VIOLATION;
        default:
            return ERROR_ACCESS_DENIED;
    }
}

// Returns false so that a bool method can record the reason and leave in one statement. Pass errno
// before any other call can overwrite it.
bool Fail(int err) {
    t_lastError = ErrnoToWin32(err);
    return false;
}

// A wait status in the terms of ChildEnd.
ChildEnd EndOfStatus(int status) {
    // Callers wait without WUNTRACED or WCONTINUED, so a status is either a signal death or an
    // exit. SIGSEGV gives kCrashed with code 11, SIGTERM gives kEndedFromOutside with 15, exit(3)
    // gives kExited with 3.
    ChildEnd end;
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        bool outside = sig == SIGTERM || sig == SIGKILL || sig == SIGHUP || sig == SIGINT;
        end.kind = outside ? ChildEnd::Kind::kEndedFromOutside : ChildEnd::Kind::kCrashed;
        end.code = static_cast<DWORD>(sig);
    } else {
        end.code = static_cast<DWORD>(WEXITSTATUS(status));
        // Exit code 0 is reported as kEndedFromOutside too, so kExited always comes with a nonzero
        // code.
        end.kind = end.code == 0 ? ChildEnd::Kind::kEndedFromOutside : ChildEnd::Kind::kExited;
    }
    return end;
}

// "/usr/bin/foo" gives "foo"; a name without a slash comes back whole, and one that ends in a
// slash gives an empty string.
std::string BaseName(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class PosixEnvImpl final : public Env {
  public:
    DWORD GetFileAttributes(LPCWSTR path) override {
        // stat follows a symbolic link, so the attributes are those of its target.
        struct stat st;
        if (stat(PathToNative(path).c_str(), &st) != 0) {
            Fail(errno);
            return INVALID_FILE_ATTRIBUTES;
        }
        DWORD attrs = 0;
        if (S_ISDIR(st.st_mode)) attrs |= FILE_ATTRIBUTE_DIRECTORY;
        if ((st.st_mode & 0222) == 0) attrs |= FILE_ATTRIBUTE_READONLY;
        // A plain writable file has gathered no bits by now; Windows reports that as
        // FILE_ATTRIBUTE_NORMAL, not as zero.
        return attrs ? attrs : FILE_ATTRIBUTE_NORMAL;
    }

    // Read-only is "no write bit for anyone"; clearing it gives the owner write access back.
    bool SetFileAttributes(LPCWSTR path, DWORD attributes) override {
        std::string native = PathToNative(path);
        struct stat st;
        if (stat(native.c_str(), &st) != 0) return Fail(errno);
        mode_t mode = st.st_mode & 07777;
        // Setting read-only turns 0664 into 0444; clearing it gives 0644, because the group's
        // earlier write bit is not remembered. The other attribute bits have no effect.
        mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | S_IWUSR);
        if (chmod(native.c_str(), mode) != 0) return Fail(errno);
        return true;
    }

    bool DeleteFile(LPCWSTR path) override {
        std::string native = PathToNative(path);
        struct stat st;
        // lstat looks at the name itself, so a link to a directory counts as a link and can be
        // deleted.
        if (lstat(native.c_str(), &st) != 0) return Fail(errno);
        if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
        // Windows refuses to delete a read-only file.
        if (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) return Fail(EACCES);
        // O_NONBLOCK keeps a fifo without a writer from blocking the open, and O_NOFOLLOW makes a
        // symbolic link fail it. When the open fails, the sharing test is skipped and unlink alone
        // decides.
        int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd >= 0) {
            // Windows refuses to delete a file while anyone has it open.
            int held = ShareLock::TestUnheld(fd);
            close(fd);
            // Any nonzero answer counts as in use and reaches the caller as
            // ERROR_SHARING_VIOLATION.
            if (held != 0) return Fail(EAGAIN);
        }
        if (unlink(native.c_str()) != 0) return Fail(errno);
        return true;
    }

    bool MoveFile(LPCWSTR from, LPCWSTR to) override {
        std::string a = PathToNative(from), b = PathToNative(to);
        // RENAME_NOREPLACE makes the check for an existing target and the rename one atomic step;
        // a plain rename would silently replace the target.
        if (syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        // Only these two errors lead to the fallback. An existing target gives EEXIST and ends
        // here as ERROR_ALREADY_EXISTS.
        if (errno != EINVAL && errno != ENOSYS) return Fail(errno);
        // File systems without the no-replace rename: link then unlink refuses an existing target.
        if (link(a.c_str(), b.c_str()) != 0) return Fail(errno);
        // If the old name cannot be removed, the new one is taken back so the file is not left
        // under both. The first error is saved because the second unlink may change errno.
        if (unlink(a.c_str()) != 0) {
            int err = errno;
            unlink(b.c_str());
            return Fail(err);
        }
        return true;
    }

    // fchmod is not subject to the umask, so the open file gets the model's exact bits, set-ID and
    // sticky bits included.
    bool CopyPermissions(LPCWSTR model, int fd) override {
        struct stat st;
        if (stat(PathToNative(model).c_str(), &st) != 0) return Fail(errno);
        if (fchmod(fd, st.st_mode & 07777) != 0) return Fail(errno);
        return true;
    }

    // Describes the name without following a link. Volume and index together identify the file,
    // and ClearReadOnly compares them later to see that a path still leads to the same one.
    bool GetFileIdentity(LPCWSTR path, FileIdentity* identity) override {
        struct stat st;
        if (lstat(PathToNative(path).c_str(), &st) != 0) return Fail(errno);
        identity->link = S_ISLNK(st.st_mode);
        identity->directory = S_ISDIR(st.st_mode);
        identity->names = static_cast<DWORD>(st.st_nlink);
        identity->volume = static_cast<std::uint64_t>(st.st_dev);
        identity->index = static_cast<std::uint64_t>(st.st_ino);
        return true;
    }

    // Unlike DeleteFile, this tests neither the read-only bits nor whether the file is open:
    // unlink needs rights on the folder, and the file's other names stay.
    bool RemoveName(LPCWSTR path) override {
        if (unlink(PathToNative(path).c_str()) != 0) return Fail(errno);
        return true;
    }

    // The name is held as a path descriptor (it opens nothing, needs no read right and gives a
    // device or a fifo no open), checked, and its mode changed through the descriptor's own entry
    // in /proc: chmod through that leads to the very file held, whatever the name holds by then.
    bool ClearReadOnly(LPCWSTR path, const FileIdentity& expected) override {
        int fd = open(PathToNative(path).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return Fail(errno);
        struct stat st;
        bool same = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    static_cast<std::uint64_t>(st.st_dev) == expected.volume &&
                    static_cast<std::uint64_t>(st.st_ino) == expected.index;
        // Stands when fstat fails, the file is not a regular one or its identity differs, so each
        // of these is reported as ERROR_ACCESS_DENIED.
        int err = EACCES;
        if (same) {
            std::string held = "/proc/self/fd/" + std::to_string(fd);
            if (chmod(held.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0)
                err = 0;
            else
                err = errno;
        }
        close(fd);
        return err == 0 ? true : Fail(err);
    }

    // link takes the existing name first, the reverse of this parameter order. It refuses a new
    // name that is already taken.
    bool CreateHardLink(LPCWSTR newName, LPCWSTR existing) override {
        if (link(PathToNative(existing).c_str(), PathToNative(newName).c_str()) != 0)
            return Fail(errno);
        return true;
    }

    // rename swaps the target in one step, so another process opening that name finds either the
    // old file or the new one. Both names must be on the same file system.
    bool ReplaceFile(LPCWSTR from, LPCWSTR to) override {
        if (rename(PathToNative(from).c_str(), PathToNative(to).c_str()) != 0) return Fail(errno);
        return true;
    }

    bool FlushFolder(LPCWSTR folder) override {
        std::string native = PathToNative(folder);
        // An empty folder name means the current directory. Syncing a directory makes its entries
        // durable, such as a rename just made in it, which syncing the file alone does not
        // promise.
        int fd = open(native.empty() ? "." : native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return Fail(errno);
        int rc = fsync(fd);
        // Saved before close, which may overwrite errno.
        int err = errno;
        close(fd);
        return rc == 0 ? true : Fail(err);
    }

    DWORD GetLastError() override { return t_lastError; }

    // This call and the three descriptor calls below leave their reason in errno and do not touch
    // the value GetLastError returns. Reads and writes may also move fewer bytes than asked, so
    // callers must use the count returned.
    int OpenFile(const char* nativePath, int flags, int mode) override {
        return open(nativePath, flags, mode);
    }

    long ReadFile(int fd, void* data, size_t count) override {
        return static_cast<long>(read(fd, data, count));
    }

    long WriteFile(int fd, const void* data, size_t count) override {
        return static_cast<long>(write(fd, data, count));
    }

    bool FlushFileBuffers(int fd) override { return fsync(fd) == 0; }

    // Returns 0 or an errno value, not a Win32 code. posix_spawn does not search PATH, and the
    // directory change comes before the exec, so a relative argv[0] is looked up from the new
    // directory.
    int SpawnProcess(const std::vector<std::string>& argv, const std::string& directory,
                     pid_t* pid) override {
        if (argv.empty()) return EINVAL;
        // posix_spawn wants non-const char pointers, so they point into this copy, which must stay
        // alive and unchanged until the call returns.
        std::vector<std::string> args = argv;
        std::vector<char*> pointers;
        pointers.reserve(args.size() + 1);
        for (auto& a : args) pointers.push_back(a.data());
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
        // glibc's posix_spawn returns only after the exec, with its error when the exec failed,
        // so a missing or non-executable program is a failed start here and not a child that
        // dies later.
        int err = posix_spawn(pid, args[0].c_str(), &actions, nullptr, pointers.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return err;
    }

    DWORD GetCurrentProcessId() override { return static_cast<DWORD>(getpid()); }

    bool SnapshotProcesses(std::vector<ProcessEntry>* entries) override {
        entries->clear();
        std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/proc"), closedir);
        if (!dir) return Fail(errno);
        while (dirent* de = readdir(dir.get())) {
            char* end = nullptr;
            long pid = std::strtol(de->d_name, &end, 10);
            // Only names that are wholly a positive number are processes; "self" or "meminfo" is
            // skipped.
            if (pid <= 0 || *end != '\0') continue;
            ProcessEntry entry;
            // A process may end between the listing and this read; it is then left out and the
            // snapshot goes on.
            if (ReadProcess(static_cast<DWORD>(pid), &entry)) entries->push_back(std::move(entry));
        }
        dir.reset();
        return true;
    }

    bool TerminateProcess(DWORD pid, UINT) override {
        // A signal cannot carry an exit code; the process ends at once as on Windows.
        if (kill(static_cast<pid_t>(pid), SIGKILL) != 0) return Fail(errno);
        return true;
    }

    int StartChild(const std::vector<std::string>& argv, const std::string& directory,
                   WatchedChild* child) override {
        *child = WatchedChild();
        pid_t pid = -1;
        int err = SpawnProcess(argv, directory, &pid);
        if (err == 0) child->pid = pid;
        return err;
    }

    bool PollChild(WatchedChild* child, ChildEnd* end) override {
        // waitpid and kill give zero and negative numbers a wider meaning, such as a whole process
        // group, so an unstarted child must stop here.
        if (child->pid <= 0) return Fail(ESRCH);
        if (!child->reaped) {
            int status = 0;
            // A child's status can be collected only once, so it is kept in the WatchedChild and
            // later polls answer from there. While the child still runs, the call succeeds with a
            // default ChildEnd.
            pid_t got = waitpid(child->pid, &status, WNOHANG);
            if (got < 0) return Fail(errno);
            if (got == 0) {
                *end = ChildEnd();
                return true;
            }
            child->end = EndOfStatus(status);
            child->reaped = true;
        }
        *end = child->end;
        return true;
    }

    bool EndChild(WatchedChild* child) override {
        if (child->pid <= 0) return Fail(ESRCH);
        // Once reaped, the number may belong to another process, so no signal may be sent to it.
        if (child->reaped) return true;
        // Not reaped yet, so the number is still this child's, whatever it is doing.
        kill(child->pid, SIGKILL);
        int status = 0;
        pid_t got;
        do {
            // Waits without a time limit until the killed child is collected; an interrupting
            // signal only restarts the wait.
            got = waitpid(child->pid, &status, 0);
        } while (got < 0 && errno == EINTR);
        if (got != child->pid) return Fail(errno);
        child->end = EndOfStatus(status);
        child->reaped = true;
        return true;
    }

    void CloseChild(WatchedChild* child) override {
        int status = 0;
        // Collects a child that has already ended, so it does not stay a zombie, but does not wait
        // for or stop one that still runs.
        if (child->pid > 0 && !child->reaped && waitpid(child->pid, &status, WNOHANG) > 0)
            child->reaped = true;
        *child = WatchedChild();
    }

    CString GetModuleFileName(size_t bufferChars) override {
        // readlink tells no length up front: a buffer it fills to the end may have cut the path.
        std::string path(256, '\0');
        for (;;) {
            ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
            if (n < 0) return CString();
            if (static_cast<size_t>(n) < path.size()) {
                path.resize(static_cast<size_t>(n));
                break;
            }
            // The kernel names no path longer than a page; past this something else is wrong.
            if (path.size() >= 65536) return CString();
            path.resize(path.size() * 2);
        }
        // Linux adds this suffix to the link's text once the running executable's file has been
        // unlinked, for example by an update.
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() &&
            path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        CString wide = NativeToPath(path);
        // One place is left for the terminating null, as in the Win32 call: 260 allows 259
        // characters. Zero means no limit.
        if (bufferChars > 0 && wide.size() > bufferChars - 1) wide.resize(bufferChars - 1);
        return wide;
    }

    DWORD GetTickCount() override {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // The cast to DWORD wraps after about 49.7 days, so compare ticks by unsigned subtraction.
        // The monotonic clock is not moved when the wall clock is set.
        return static_cast<DWORD>(static_cast<std::uint64_t>(ts.tv_sec) * 1000 +
                                  static_cast<std::uint64_t>(ts.tv_nsec) / 1000000);
    }

    void Sleep(DWORD milliseconds) override {
        timespec ts{static_cast<time_t>(milliseconds / 1000),
                    static_cast<long>(milliseconds % 1000) * 1000000};
        // nanosleep writes the time left back into ts, so a signal does not lengthen the total
        // wait. 1500 ms starts as 1 s and 500000000 ns.
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }

    bool GetLocalTime(std::tm* out) override {
        time_t now = time(nullptr);
        return now != static_cast<time_t>(-1) && localtime_r(&now, out) != nullptr;
    }

    // Silent unless QM_DEBUG_OUTPUT is set: "1" sends the text to stderr, anything else names a
    // file that each text is appended to as one UTF-8 line.
    void OutputDebugString(LPCWSTR text) override {
        const char* where = std::getenv("QM_DEBUG_OUTPUT");
        if (!where || !*where) return;
        std::string line = ToUtf8(text ? text : L"") + "\n";
        int fd = std::strcmp(where, "1") == 0
                     ? STDERR_FILENO
                     : open(where, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) return;
        ssize_t ignored = write(fd, line.data(), line.size());
        (void)ignored;
        if (fd != STDERR_FILENO) close(fd);
    }

    DWORD GetFileVersionInfoSize(LPCWSTR path) override {
        std::uint64_t offset = 0, size = 0;
        VS_FIXEDFILEINFO fixed;
        // The ELF section is tried first, then a PE resource. For the latter the size is that of
        // the VersionBlock which GetFileVersionInfo will build.
        if (!FindElfSection(PathToNative(path), kVersionSection, &offset, &size) &&
            FindPeVersionInfo(PathToNative(path), &fixed))
            return sizeof(VersionBlock);
        if (size == 0 || size > 0xFFFF) {
            t_lastError = ERROR_RESOURCE_DATA_NOT_FOUND;
            return 0;
        }
        return static_cast<DWORD>(size);
    }

    bool GetFileVersionInfo(LPCWSTR path, DWORD size, void* data) override {
        std::string native = PathToNative(path);
        std::uint64_t offset = 0, secSize = 0;
        if (!FindElfSection(native, kVersionSection, &offset, &secSize)) {
            // A Windows build's executable, read here by the publisher's tool.
            VersionBlock block;
            if (size >= sizeof block && FindPeVersionInfo(native, &block.fixed)) {
                std::memcpy(block.magic, kVersionMagic, sizeof kVersionMagic);
                std::memcpy(data, &block, sizeof block);
                return true;
            }
            t_lastError = ERROR_RESOURCE_DATA_NOT_FOUND;
            return false;
        }
        std::ifstream in(native, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset));
        // Copies no more than the caller's buffer holds; a smaller buffer gets just the start of
        // the section, and VerQueryRoot refuses fewer bytes than a VersionBlock.
        std::uint64_t want = std::min<std::uint64_t>(size, secSize);
        if (!in.read(static_cast<char*>(data), static_cast<std::streamsize>(want)))
            return Fail(EIO);
        return true;
    }

    bool VerQueryRoot(const void* data, DWORD size, VS_FIXEDFILEINFO* info) override {
        if (!data || size < sizeof(VersionBlock)) return false;
        VersionBlock block;
        // Copied out because the caller's bytes need not be aligned for a VersionBlock. Both the
        // magic and the signature must match before info is written.
        std::memcpy(&block, data, sizeof block);
        if (std::memcmp(block.magic, kVersionMagic, sizeof kVersionMagic) != 0 ||
            block.fixed.dwSignature != VS_FFI_SIGNATURE)
            return false;
        *info = block.fixed;
        return true;
    }

  private:
    static bool ReadProcess(DWORD pid, ProcessEntry* entry) {
        std::string process = std::to_string(pid);
        ProcStat stat;
        // Field 4, the parent's ID.
        if (!ReadProcStat(process, &stat) || stat.fields.size() < 2) return false;
        char* end = nullptr;
        long ppid = std::strtol(stat.fields[1].c_str(), &end, 10);
        if (end == stat.fields[1].c_str() || *end != '\0') return false;
        std::string cmdline = ReadProcFile("/proc/" + process + "/cmdline");
        std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
        // Kernel threads and zombies have an empty command line, so the name from stat serves
        // instead. Otherwise "/usr/bin/foo", a null and "-x" give "foo".
        std::string name = argv0.empty() ? stat.name : BaseName(argv0);
        entry->pid = pid;
        entry->parentPid = static_cast<DWORD>(ppid);
        entry->exeName = NativeToPath(name);
        return true;
    }
};

}  // namespace

Env* PosixEnv() {
    // One instance for the whole process, built on first use, which C++ makes thread-safe. Callers
    // must not delete the pointer.
    static PosixEnvImpl env;
    return &env;
}

Env* Env::Default() {
    return PosixEnv();
}
