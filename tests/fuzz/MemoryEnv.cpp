/*
 * Stands between the code under test and the wrapped Env. A call that takes a path first has
 * Locate sort that path, then works on m_files, the map from file name to memfd, or hands the call
 * to the wrapped Env, or fails. m_lock guards the map and is held for the whole of a memory
 * operation, but not for reads and writes made through descriptors that OpenFile gave out.
 * Failures of the calls by name pass through Fail or Forwarded, which note per thread whose error
 * GetLastError must report. OpenFile reports through errno instead.
 */
#include "tests/fuzz/MemoryEnv.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/env/ShareLock.h"
#include "platform/text/Ansi.h"

namespace fuzz {
namespace {

// Kept per thread, as Windows keeps its last error, and shared by all MemoryEnv objects on that
// thread. A success clears neither variable.
thread_local DWORD t_error = 0;
// Whether the calling thread's last failure was this Env's own (else the wrapped Env's).
thread_local bool t_errorIsOwn = false;

// The path with the current directory before it when relative, and without ".", ".." and
// repeated slashes, as the system would resolve it (no links in the memory folder).
std::string Absolute(const std::string& native) {
    // Works on the text alone, so the path need not exist. With the current directory /tmp/f,
    // "./a//b/../c" becomes "/tmp/f/a/c".
    std::string path = native;
    if (path.empty() || path[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return {};
        path = std::string(cwd) + "/" + path;
    }
    std::vector<std::string> parts;
    size_t at = 0;
    // The bound is <= so that a path ending in a slash gets one last, empty part, which is dropped
    // below; "/a/" and "/a" come out the same.
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(at, end - at);
        if (part == "..") {
            // A ".." at the root stays at the root.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

// Read-only means that no one has a write bit: 0444 is read-only, 0644 is not.
// FILE_ATTRIBUTE_NORMAL is only valid alone, so it is returned just when no other attribute
// applies.
DWORD AttributesOf(const struct stat& st) {
    DWORD attrs = 0;
    if (S_ISDIR(st.st_mode)) attrs |= FILE_ATTRIBUTE_DIRECTORY;
    if ((st.st_mode & 0222) == 0) attrs |= FILE_ATTRIBUTE_READONLY;
    return attrs ? attrs : FILE_ATTRIBUTE_NORMAL;
}

}  // namespace

MemoryEnv::MemoryEnv(Env* target, std::string folder, std::set<std::string> passedThrough)
    : EnvWrapper(target),
      m_folder(std::move(folder)),
      m_passedThrough(std::move(passedThrough)),
      m_umask(umask(0)) {
    // The mask can only be read by setting it, so the initializer sets 0 and this puts the old one
    // back. It is kept because memfd_create does not apply it; Put and OpenFile do so by hand.
    umask(m_umask);
}

// Closes the map's own descriptors only. Those returned by OpenFile belong to their callers and go
// on working. No lock is taken, so no other call may still be running.
MemoryEnv::~MemoryEnv() {
    for (auto& [name, fd] : m_files) close(fd);
}

// With the folder /tmp/f, "/tmp/f/a" is kMemory with the name "a", and "/tmp/f/a/b" is
// kBelowFolder. *name is written for kMemory only, and kMemory does not mean that the file exists;
// callers ask Find for that.
MemoryEnv::Place MemoryEnv::Locate(const std::string& native, std::string* name) const {
    std::string path = Absolute(native);
    if (path == m_folder) return Place::kFolder;
    // The length test comes first so that the index below stays in range. The slash test keeps a
    // sibling such as /tmp/foo from counting as part of /tmp/f.
    if (path.size() <= m_folder.size() + 1 || path.compare(0, m_folder.size(), m_folder) != 0 ||
        path[m_folder.size()] != '/')
        return Place::kElsewhere;
    std::string rest = path.substr(m_folder.size() + 1);
    if (rest.find('/') != std::string::npos) return Place::kBelowFolder;
    if (m_passedThrough.count(rest)) return Place::kElsewhere;
    *name = rest;
    return Place::kMemory;
}

MemoryEnv::Place MemoryEnv::Locate(LPCWSTR path, std::string* name) const {
    // A null path is taken as empty, which Absolute resolves to the current directory.
    return Locate(PathToNative(path ? path : L""), name);
}

// m_lock is not recursive, so methods that already hold it must look names up here and not through
// Exists, Size or Contents.
int MemoryEnv::Find(const std::string& name) const {
    auto it = m_files.find(name);
    return it == m_files.end() ? -1 : it->second;
}

int MemoryEnv::Reopen(int file, int flags) {
    // The magic link of a memfd opens the file itself; following it is the point.
    std::string self = "/proc/self/fd/" + std::to_string(file);
    // O_NOFOLLOW would make the open fail on the link, and OpenFile has already settled O_CREAT
    // and O_EXCL. O_TRUNC is left in and empties the file. The kernel checks the file's mode bits
    // here, as for a file on disk.
    return open(self.c_str(), flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW));
}

// Returns false so that a bool method can end with it; GetFileAttributes ignores the result and
// returns its own failure value.
bool MemoryEnv::Fail(DWORD error) {
    t_error = error;
    t_errorIsOwn = true;
    return false;
}

// Call it straight after the wrapped Env's call. A success leaves the flag alone, so an earlier
// error stays readable.
bool MemoryEnv::Forwarded(bool ok) {
    if (!ok) t_errorIsOwn = false;
    return ok;
}

DWORD MemoryEnv::GetLastError() {
    return t_errorIsOwn ? t_error : m_target->GetLastError();
}

// An existing file keeps its memfd, so its other names and its openers see the new bytes. The
// map's descriptor is already open for writing, so a read-only mode does not stop this.
bool MemoryEnv::Put(const std::string& name, std::string_view bytes) {
    std::lock_guard<std::mutex> lock(m_lock);
    int fd = Find(name);
    if (fd < 0) {
        fd = memfd_create(name.c_str(), MFD_CLOEXEC);
        if (fd < 0) return false;
        // A memfd starts with its execute bits set; this gives it the mode of an ordinary new
        // file, 0644 under a mask of 022.
        if (fchmod(fd, 0666 & ~m_umask) != 0) {
            close(fd);
            return false;
        }
        m_files[name] = fd;
    }
    // Emptied first, so that shorter contents leave no tail of the old ones.
    if (ftruncate(fd, 0) != 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        // pwrite may take fewer bytes than asked, hence the loop.
        ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::optional<std::string> MemoryEnv::Contents(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_lock);
    int fd = Find(name);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return std::nullopt;
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        // The size was read beforehand and an opener may shrink the file meanwhile; pread then
        // returns 0 and the result is none rather than padded bytes.
        ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n <= 0) return std::nullopt;
        done += static_cast<size_t>(n);
    }
    return bytes;
}

std::optional<ULONGLONG> MemoryEnv::Size(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_lock);
    int fd = Find(name);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return std::nullopt;
    return static_cast<ULONGLONG>(st.st_size);
}

bool MemoryEnv::Exists(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_lock);
    return Find(name) >= 0;
}

DWORD MemoryEnv::GetFileAttributes(LPCWSTR path) {
    std::string name;
    switch (Locate(path, &name)) {
        case Place::kMemory: {
            std::lock_guard<std::mutex> lock(m_lock);
            struct stat st;
            int fd = Find(name);
            if (fd >= 0 && fstat(fd, &st) == 0) return AttributesOf(st);
            Fail(ERROR_FILE_NOT_FOUND);
            return INVALID_FILE_ATTRIBUTES;
        }
        case Place::kBelowFolder:
            Fail(ERROR_PATH_NOT_FOUND);
            return INVALID_FILE_ATTRIBUTES;
        default: {
            DWORD attrs = m_target->GetFileAttributes(path);
            Forwarded(attrs != INVALID_FILE_ATTRIBUTES);
            return attrs;
        }
    }
}

bool MemoryEnv::SetFileAttributes(LPCWSTR path, DWORD attributes) {
    std::string name;
    switch (Locate(path, &name)) {
        case Place::kMemory: {
            std::lock_guard<std::mutex> lock(m_lock);
            struct stat st;
            int fd = Find(name);
            if (fd < 0 || fstat(fd, &st) != 0) return Fail(ERROR_FILE_NOT_FOUND);
            mode_t mode = st.st_mode & 07777;
            // Setting read-only clears all three write bits, while clearing it gives back the
            // owner's alone: 0666 becomes 0444, then 0644. Other attributes are ignored.
            mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | S_IWUSR);
            if (fchmod(fd, mode) != 0) return Fail(ERROR_ACCESS_DENIED);
            return true;
        }
        case Place::kBelowFolder:
            return Fail(ERROR_PATH_NOT_FOUND);
        default:
            return Forwarded(m_target->SetFileAttributes(path, attributes));
    }
}

bool MemoryEnv::DeleteFile(LPCWSTR path) {
    std::string name;
    switch (Locate(path, &name)) {
        case Place::kMemory: {
            std::lock_guard<std::mutex> lock(m_lock);
            struct stat st;
            int fd = Find(name);
            if (fd < 0 || fstat(fd, &st) != 0) return Fail(ERROR_FILE_NOT_FOUND);
            // Windows refuses to delete a read-only file, and one that anyone holds open.
            if ((st.st_mode & 0222) == 0) return Fail(ERROR_ACCESS_DENIED);
            // The probe is an open of its own because share locks belong to an open, and the map's
            // descriptor is not one of the file's users.
            int probe = Reopen(fd, O_RDONLY | O_CLOEXEC);
            if (probe < 0) return Fail(ERROR_ACCESS_DENIED);
            int held = ShareLock::TestUnheld(probe);
            close(probe);
            if (held != 0) return Fail(ERROR_SHARING_VIOLATION);
            // Gives up the map's descriptor only; a hard link has its own and keeps the file.
            close(fd);
            m_files.erase(name);
            return true;
        }
        case Place::kBelowFolder:
            return Fail(ERROR_PATH_NOT_FOUND);
        case Place::kFolder:
            return Fail(ERROR_ACCESS_DENIED);
        default:
            return Forwarded(m_target->DeleteFile(path));
    }
}

bool MemoryEnv::MoveFile(LPCWSTR from, LPCWSTR to) {
    std::string a, b;
    Place pa = Locate(from, &a), pb = Locate(to, &b);
    if (pa == Place::kElsewhere && pb == Place::kElsewhere)
        return Forwarded(m_target->MoveFile(from, to));
    // Tested before the mixed case below, so a path under a subfolder reports a missing path even
    // when the other end is on disk.
    if (pa == Place::kBelowFolder || pb == Place::kBelowFolder) return Fail(ERROR_PATH_NOT_FOUND);
    if (pa != Place::kMemory || pb != Place::kMemory) return Fail(ERROR_ACCESS_DENIED);
    std::lock_guard<std::mutex> lock(m_lock);
    int fd = Find(a);
    if (fd < 0) return Fail(ERROR_FILE_NOT_FOUND);
    // An existing target is refused, even when both names are the same; ReplaceFile is the call
    // that overwrites.
    if (Find(b) >= 0) return Fail(ERROR_ALREADY_EXISTS);
    m_files.erase(a);
    // Only the name changes. The memfd stays, and with it the file's identity and openers.
    m_files[b] = fd;
    return true;
}

bool MemoryEnv::CopyPermissions(LPCWSTR model, int fd) {
    std::string a;
    Place pa = Locate(model, &a);
    if (pa == Place::kElsewhere) return Forwarded(m_target->CopyPermissions(model, fd));
    if (pa != Place::kMemory) return Fail(ERROR_ACCESS_DENIED);
    std::lock_guard<std::mutex> lock(m_lock);
    int from = Find(a);
    struct stat st;
    if (from < 0 || fstat(from, &st) != 0) return Fail(ERROR_FILE_NOT_FOUND);
    // fd is the caller's open file and is not looked up in the map.
    if (fchmod(fd, st.st_mode & 07777) != 0) return Fail(ERROR_ACCESS_DENIED);
    return true;
}

bool MemoryEnv::GetFileIdentity(LPCWSTR path, FileIdentity* identity) {
    std::string name;
    switch (Locate(path, &name)) {
        case Place::kMemory: {
            std::lock_guard<std::mutex> lock(m_lock);
            struct stat st;
            int fd = Find(name);
            if (fd < 0 || fstat(fd, &st) != 0) return Fail(ERROR_FILE_NOT_FOUND);
            // A second name is a second descriptor of the same memory file.
            DWORD names = 0;
            // The names exist only in this map, so the memfd's own link count cannot give their
            // number. After one CreateHardLink both names report 2.
            for (const auto& [other, otherFd] : m_files) {
                struct stat o;
                if (fstat(otherFd, &o) == 0 && o.st_dev == st.st_dev && o.st_ino == st.st_ino)
                    ++names;
            }
            *identity = FileIdentity{};
            identity->names = names;
            identity->volume = static_cast<std::uint64_t>(st.st_dev);
            identity->index = static_cast<std::uint64_t>(st.st_ino);
            return true;
        }
        case Place::kBelowFolder:
            return Fail(ERROR_PATH_NOT_FOUND);
        default:
            return Forwarded(m_target->GetFileIdentity(path, identity));
    }
}

// Unlike DeleteFile, this ignores the read-only mode and any holder, as a POSIX unlink does.
bool MemoryEnv::RemoveName(LPCWSTR path) {
    std::string name;
    switch (Locate(path, &name)) {
        case Place::kMemory: {
            std::lock_guard<std::mutex> lock(m_lock);
            int fd = Find(name);
            if (fd < 0) return Fail(ERROR_FILE_NOT_FOUND);
            close(fd);
            m_files.erase(name);
            return true;
        }
        case Place::kBelowFolder:
            return Fail(ERROR_PATH_NOT_FOUND);
        case Place::kFolder:
            return Fail(ERROR_ACCESS_DENIED);
        default:
            return Forwarded(m_target->RemoveName(path));
    }
}

bool MemoryEnv::ClearReadOnly(LPCWSTR path, const FileIdentity& expected) {
    std::string name;
    switch (Locate(path, &name)) {
        case Place::kMemory: {
            std::lock_guard<std::mutex> lock(m_lock);
            struct stat st;
            int fd = Find(name);
            if (fd < 0 || fstat(fd, &st) != 0) return Fail(ERROR_FILE_NOT_FOUND);
            // The name may have passed to another file since the caller took the identity; only
            // the file the caller saw may be changed.
            if (static_cast<std::uint64_t>(st.st_dev) != expected.volume ||
                static_cast<std::uint64_t>(st.st_ino) != expected.index)
                return Fail(ERROR_ACCESS_DENIED);
            if (fchmod(fd, (st.st_mode & 07777) | S_IWUSR) != 0) return Fail(ERROR_ACCESS_DENIED);
            return true;
        }
        case Place::kBelowFolder:
            return Fail(ERROR_PATH_NOT_FOUND);
        case Place::kFolder:
            return Fail(ERROR_ACCESS_DENIED);
        default:
            return Forwarded(m_target->ClearReadOnly(path, expected));
    }
}

bool MemoryEnv::CreateHardLink(LPCWSTR newName, LPCWSTR existing) {
    std::string a, b;
    Place pn = Locate(newName, &a), pe = Locate(existing, &b);
    if (pn == Place::kElsewhere && pe == Place::kElsewhere)
        return Forwarded(m_target->CreateHardLink(newName, existing));
    if (pn != Place::kMemory || pe != Place::kMemory) return Fail(ERROR_ACCESS_DENIED);
    std::lock_guard<std::mutex> lock(m_lock);
    int fd = Find(b);
    if (fd < 0) return Fail(ERROR_FILE_NOT_FOUND);
    if (Find(a) >= 0) return Fail(ERROR_ALREADY_EXISTS);
    // Each map entry owns one descriptor. Sharing a number would let the removal of one name close
    // the other's file. Mode bits belong to the memfd, so both names turn read-only together.
    int second = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (second < 0) return Fail(ERROR_ACCESS_DENIED);
    m_files[a] = second;
    return true;
}

bool MemoryEnv::ReplaceFile(LPCWSTR from, LPCWSTR to) {
    std::string a, b;
    Place pa = Locate(from, &a), pb = Locate(to, &b);
    if (pa == Place::kElsewhere && pb == Place::kElsewhere)
        return Forwarded(m_target->ReplaceFile(from, to));
    if (pa != Place::kMemory || pb != Place::kMemory) return Fail(ERROR_ACCESS_DENIED);
    std::lock_guard<std::mutex> lock(m_lock);
    int fd = Find(a);
    if (fd < 0) return Fail(ERROR_FILE_NOT_FOUND);
    // Must come before the close below, which would otherwise close the very descriptor that is
    // stored again.
    if (a == b) return true;
    int old = Find(b);
    if (old >= 0) close(old);
    m_files.erase(a);
    m_files[b] = fd;
    return true;
}

bool MemoryEnv::FlushFolder(LPCWSTR folder) {
    std::string name;
    switch (Locate(folder, &name)) {
        case Place::kFolder:
            return true;  // memory has no power cut to survive
        case Place::kElsewhere:
            return Forwarded(m_target->FlushFolder(folder));
        default:
            return Fail(ERROR_PATH_NOT_FOUND);
    }
}

int MemoryEnv::OpenFile(const char* nativePath, int flags, int mode) {
    std::string name;
    switch (Locate(nativePath ? nativePath : "", &name)) {
        case Place::kElsewhere:
        case Place::kFolder:
            return m_target->OpenFile(nativePath, flags, mode);
        case Place::kBelowFolder:
            errno = ENOENT;
            return -1;
        case Place::kMemory:
            break;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    int file = Find(name);
    if (file >= 0) {
        // Decided here because Reopen strips both flags.
        if ((flags & O_CREAT) && (flags & O_EXCL)) {
            errno = EEXIST;
            return -1;
        }
        // mode is not used for a file that exists.
        return Reopen(file, flags);
    }
    if (!(flags & O_CREAT)) {
        errno = ENOENT;
        return -1;
    }
    file = memfd_create(name.c_str(), MFD_CLOEXEC);
    if (file < 0) return -1;
    // The creator may write a file it makes read-only; the bits apply to later opens.
    int fd = Reopen(file, flags & ~O_TRUNC);
    // The mode is set after the reopen, so a creator asking for 0444 still gets its writable
    // descriptor.
    if (fd < 0 || fchmod(file, static_cast<mode_t>(mode) & 07777 & ~m_umask) != 0) {
        // close may change errno, and the caller needs the first failure's.
        int err = errno;
        if (fd >= 0) close(fd);
        close(file);
        errno = err;
        return -1;
    }
    // Entered last, so a failed creation leaves no name behind. The map keeps file, and the caller
    // owns fd.
    m_files[name] = file;
    return fd;
}

}  // namespace fuzz
