// The file classes on POSIX descriptors, with the share modes emulated by locks (File.h).
#include "platform/file/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/env/Env.h"
#include "platform/env/ShareLock.h"
#include "platform/file/FileOs.h"
#include "platform/text/Ansi.h"

namespace {

// Windows reports a missing folder on the way as "path not found" and only a missing last
// component as "file not found"; POSIX says ENOENT for both.
int CauseForOpenError(int err, const std::string& native) {
    if (err != ENOENT) return CFileException::OsErrorToCause(err);
    auto slash = native.find_last_of('/');
    if (slash == std::string::npos) return CFileException::fileNotFound;
    std::string dir = slash == 0 ? "/" : native.substr(0, slash);
    struct stat st;
    return (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? CFileException::fileNotFound
                                                                : CFileException::badPath;
}

}  // namespace

int CFileException::OsErrorToCause(int err) {
    switch (err) {
        case 0:
            return none;
        case ENOENT:
            return fileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return badPath;
        case EMFILE:
        case ENFILE:
            return tooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
            return accessDenied;
        case EBADF:
            return invalidFile;
        case EBUSY:
            return removeCurrentDir;
        case ESPIPE:
        case EOVERFLOW:
            return badSeek;
        case EIO:
            return hardIO;
        case EAGAIN:
            return sharingViolation;
        case EDEADLK:
            return lockViolation;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return diskFull;
        default:
            return genericException;
    }
}

BOOL CFile::Open(LPCWSTR fileName, UINT openFlags, CFileException* error) {
    if (m_hFile != hFileNull) Abort();
    m_strFileName = fileName ? fileName : L"";
    std::string native = PathToNative(m_strFileName);

    auto fail = [&](int cause, int err) {
        if (error) *error = CFileException(cause, err, fileName);
        return FALSE;
    };
    if (native.empty()) return fail(CFileException::badPath, ENOENT);
    // Like the Windows class, the object remembers the full path; errors raised later name it.
    if (native[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) m_strFileName = NativeToPath(std::string(cwd) + "/" + native);
    }

    UINT access = openFlags & 3;
    int flags = O_CLOEXEC | (access == modeWrite       ? O_WRONLY
                             : access == modeReadWrite ? O_RDWR
                                                       : O_RDONLY);
    if (openFlags & modeCreate) flags |= O_CREAT;
    if (openFlags & modeCreateNew) flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
    if (openFlags & modeNoLink) flags |= O_NOFOLLOW;
    // The share locks are read locks, which a write-only descriptor cannot hold: a writer opens
    // for reading too where it may, and keeps the write-only meaning itself.
    int fd = -1;
    Env* env = Env::Current();
    if (access == modeWrite) fd = env->OpenFile(native.c_str(), (flags & ~O_WRONLY) | O_RDWR, 0666);
    if (fd < 0) fd = env->OpenFile(native.c_str(), flags, 0666);
    if (fd < 0) return fail(CauseForOpenError(errno, native), errno);
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(CFileException::accessDenied, EISDIR);
    }
    if ((openFlags & modeNoLink) && (fstat(fd, &st) != 0 || st.st_nlink > 1)) {
        ::close(fd);
        return fail(CFileException::accessDenied, EMLINK);
    }

    ShareLock::Request req;
    req.read = access != modeWrite;
    req.write = access != modeRead;
    UINT share = openFlags & 0x70;
    req.denyRead = share == shareCompat || share == shareExclusive || share == shareDenyRead;
    req.denyWrite = share == shareCompat || share == shareExclusive || share == shareDenyWrite;
    int lockErr = ShareLock::Acquire(fd, req);
    if (lockErr != 0) {
        ::close(fd);
        return fail(lockErr == EAGAIN ? CFileException::sharingViolation
                                      : CFileException::OsErrorToCause(lockErr),
                    lockErr);
    }
    // Truncate only once the share test has passed: an open that is refused changes nothing.
    if ((openFlags & modeCreate) && !(openFlags & modeNoTruncate) && access != modeRead) {
        if (ftruncate(fd, 0) != 0) {
            int err = errno;
            ::close(fd);
            return fail(CFileException::OsErrorToCause(err), err);
        }
    }
    return TakeOpened(fd, access);
}

namespace fileos {

int LastError() {
    return errno;
}

bool Interrupted(int error) {
    return error == EINTR;
}

const int kInvalidHandle = EBADF;
const int kDiskFull = ENOSPC;

LONGLONG Seek(int fd, LONGLONG offset, UINT from) {
    int whence = from == CFile::begin ? SEEK_SET : from == CFile::current ? SEEK_CUR : SEEK_END;
    return ::lseek(fd, offset, whence);
}

bool Length(int fd, ULONGLONG* length) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    *length = static_cast<ULONGLONG>(st.st_size);
    return true;
}

bool Close(int fd) {
    return ::close(fd) == 0;
}

}  // namespace fileos

namespace {

// Whether `path` itself (not what a link leads to) is the regular file open as `fd`, of
// `length` bytes unless that is FilePin::kAnyLength.
bool NameLeadsTo(int fd, LPCWSTR path, ULONGLONG length) {
    struct stat held {};
    struct stat named {};
    if (fd < 0 || fstat(fd, &held) != 0) return false;
    if (lstat(PathToNative(path).c_str(), &named) != 0) return false;
    return S_ISREG(named.st_mode) && held.st_dev == named.st_dev && held.st_ino == named.st_ino &&
           (length == FilePin::kAnyLength || static_cast<ULONGLONG>(named.st_size) == length);
}

}  // namespace

bool CFile::IsFileAt(LPCWSTR path) const {
    return m_hFile != hFileNull && NameLeadsTo(m_hFile, path, FilePin::kAnyLength);
}

FilePin::~FilePin() {
    if (m_handle != -1) close(static_cast<int>(m_handle));
}

FilePin::FilePin(FilePin&& other) noexcept : m_handle(other.m_handle) {
    other.m_handle = -1;
}

FilePin& FilePin::operator=(FilePin&& other) noexcept {
    if (this != &other) {
        if (m_handle != -1) close(static_cast<int>(m_handle));
        m_handle = other.m_handle;
        other.m_handle = -1;
    }
    return *this;
}

FilePin FilePin::Take(const CFile& file, LPCWSTR path) {
    FilePin pin;
    if (!file.IsFileAt(path)) return pin;
    // A descriptor of its own, not a copy: a copy would share the open's share locks and keep
    // the file "open for writing" after the CFile is closed.
    int fd = open(("/proc/self/fd/" + std::to_string(file.m_hFile)).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return pin;
    pin.m_handle = fd;
    if (!pin.IsAt(path)) pin = FilePin();
    return pin;
}

bool FilePin::IsAt(LPCWSTR path, ULONGLONG length) const {
    return m_handle != -1 && NameLeadsTo(static_cast<int>(m_handle), path, length);
}
