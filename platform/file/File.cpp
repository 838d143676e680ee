#include "platform/file/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/env/Env.h"
#include "platform/env/ShareLock.h"
#include "platform/text/Ansi.h"

namespace {

const wchar_t* const kCauseTexts[] = {
    L"No error occurred.",
    L"An unknown error occurred while accessing %1.",
    L"%1 was not found.",
    L"%1 contains an invalid path.",
    L"%1 could not be opened because there are too many open files.",
    L"Access to %1 was denied.",
    L"An incorrect file handle was associated with %1.",
    L"%1 could not be removed because it is the current directory.",
    L"%1 could not be created because the directory is full.",
    L"Seek failed on %1",
    L"A hardware I/O error was reported while accessing %1.",
    L"A sharing violation occurred while accessing %1.",
    L"A locking violation occurred while accessing %1.",
    L"Disk full while accessing %1.",
    L"An attempt was made to access %1 past its end.",
};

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

CString CFileException::GetErrorMessage(UINT maxChars) const {
    CString text = (m_cause >= 0 && m_cause <= endOfFile) ? kCauseTexts[m_cause] : kCauseTexts[1];
    size_t at = text.find(L"%1");
    if (at != CString::npos) text.replace(at, 2, m_strFileName);
    if (maxChars > 0 && text.size() > maxChars - 1) text.resize(maxChars - 1);
    return text;
}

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

CFile::CFile(LPCWSTR fileName, UINT openFlags) {
    CFileException error;
    if (!Open(fileName, openFlags, &error)) throw new CFileException(error);
}

CFile::~CFile() {
    Abort();
}

BOOL CFile::Open(LPCWSTR fileName, UINT openFlags, CFileException* error) {
    if (m_hFile != hFileNull) Abort();
    m_strFileName = fileName ? fileName : L"";
    std::string native = PathToNative(m_strFileName);

    auto fail = [&](int cause, int err) {
        if (error) {
            error->m_cause = cause;
            error->m_lOsError = err;
            error->m_strFileName = fileName ? fileName : L"";
        }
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
    m_hFile = fd;
    if (access == modeRead && !m_readAhead) m_readAhead = std::make_unique<char[]>(kReadAhead);
    return TRUE;
}

void CFile::DropReadAhead() {
    // The descriptor stands ahead of the caller by what is still buffered: step back over it.
    if (m_readLen > m_readPos && m_hFile != hFileNull)
        ::lseek(m_hFile, -static_cast<off_t>(m_readLen - m_readPos), SEEK_CUR);
    m_readPos = m_readLen = 0;
}

void CFile::ThrowErrno(int err) const {
    throw new CFileException(CFileException::OsErrorToCause(err), err, m_strFileName);
}

UINT CFile::Read(void* buffer, UINT count) {
    if (m_hFile == hFileNull) ThrowErrno(EBADF);
    auto* p = static_cast<char*>(buffer);
    UINT done = 0;
    if (m_readAhead && count < kReadAhead) {
        while (done < count) {
            if (m_readPos == m_readLen) {
                long n = Env::Current()->ReadFile(m_hFile, m_readAhead.get(), kReadAhead);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    ThrowErrno(errno);
                }
                if (n == 0) break;
                m_readPos = 0;
                m_readLen = static_cast<UINT>(n);
            }
            UINT take = std::min(count - done, m_readLen - m_readPos);
            std::memcpy(p + done, m_readAhead.get() + m_readPos, take);
            m_readPos += take;
            done += take;
        }
        return done;
    }
    DropReadAhead();
    while (done < count) {
        long n = Env::Current()->ReadFile(m_hFile, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(errno);
        }
        if (n == 0) break;
        done += static_cast<UINT>(n);
    }
    return done;
}

void CFile::Write(const void* buffer, UINT count) {
    if (m_hFile == hFileNull) ThrowErrno(EBADF);
    auto* p = static_cast<const char*>(buffer);
    UINT done = 0;
    while (done < count) {
        long n = Env::Current()->WriteFile(m_hFile, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(errno);
        }
        if (n == 0) ThrowErrno(ENOSPC);
        done += static_cast<UINT>(n);
    }
}

void CFile::Flush() {
    if (m_hFile == hFileNull) ThrowErrno(EBADF);
    if (!Env::Current()->FlushFileBuffers(m_hFile)) ThrowErrno(errno);
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    if (m_hFile == hFileNull) ThrowErrno(EBADF);
    DropReadAhead();
    int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END;
    off_t pos = ::lseek(m_hFile, offset, whence);
    if (pos < 0) throw new CFileException(CFileException::badSeek, errno, m_strFileName);
    return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetLength() const {
    struct stat st;
    if (m_hFile == hFileNull || fstat(m_hFile, &st) != 0)
        ThrowErrno(m_hFile == hFileNull ? EBADF : errno);
    return static_cast<ULONGLONG>(st.st_size);
}

ULONGLONG CFile::GetPosition() const {
    off_t pos = m_hFile == hFileNull ? -1 : ::lseek(m_hFile, 0, SEEK_CUR);
    if (pos < 0) throw new CFileException(CFileException::badSeek, errno, m_strFileName);
    return static_cast<ULONGLONG>(pos) - (m_readLen - m_readPos);
}

void CFile::Close() {
    m_readPos = m_readLen = 0;
    if (m_hFile == hFileNull) return;
    int fd = m_hFile;
    m_hFile = hFileNull;
    // Closing the descriptor drops its share locks with it.
    if (::close(fd) != 0 && errno != EINTR) ThrowErrno(errno);
}

void CFile::Abort() {
    m_readPos = m_readLen = 0;
    if (m_hFile == hFileNull) return;
    ::close(m_hFile);
    m_hFile = hFileNull;
}

BOOL CStdioFile::ReadString(CString& line) {
    line.clear();
    bool any = false;
    char c;
    while (Read(&c, 1) == 1) {
        any = true;
        if (c == '\n') {
            if (!line.empty() && line.back() == L'\r') line.pop_back();
            return TRUE;
        }
        line += static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
    return any ? TRUE : FALSE;
}

void CStdioFile::WriteString(LPCWSTR text) {
    std::string bytes;
    for (const wchar_t* p = text ? text : L""; *p; ++p)
        bytes += static_cast<char>(*p <= 0xFF ? *p : L'?');
    Write(bytes.data(), static_cast<UINT>(bytes.size()));
}
