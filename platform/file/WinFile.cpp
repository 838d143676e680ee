// The file classes on the system's own files: CreateFileW (through Env::OpenFile) with the
// system's share modes, and the system's error codes mapped to the exception's causes.
#include <fcntl.h>
#include <io.h>

#include "platform/env/Env.h"
#include "platform/file/File.h"
#include "platform/file/FileOs.h"
#include "platform/text/Ansi.h"

// Many codes fold into one cause, so the code itself is kept beside it in m_lOsError:
// ERROR_FILE_EXISTS and ERROR_WRITE_PROTECT both come out as accessDenied. A code without a case
// becomes genericException. The codes behind kInvalidHandle and kDiskFull have cases here too.
int CFileException::OsErrorToCause(int err) {
    switch (static_cast<DWORD>(err)) {
        case NO_ERROR:
            return none;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_NO_MORE_FILES:
            return fileNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_NOT_SAME_DEVICE:
        case ERROR_WRONG_DISK:
        case ERROR_BAD_NETPATH:
        case ERROR_INVALID_PARAMETER:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_DIRECTORY:
            return badPath;
        case ERROR_TOO_MANY_OPEN_FILES:
        case ERROR_SHARING_BUFFER_EXCEEDED:
            return tooManyOpenFiles;
        case ERROR_ACCESS_DENIED:
        case ERROR_INVALID_ACCESS:
        case ERROR_WRITE_PROTECT:
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return accessDenied;
        case ERROR_INVALID_HANDLE:
        case ERROR_BAD_FORMAT:
            return invalidFile;
        case ERROR_CURRENT_DIRECTORY:
            return removeCurrentDir;
        case ERROR_CANNOT_MAKE:
            return directoryFull;
        case ERROR_SEEK:
        case ERROR_NEGATIVE_SEEK:
            return badSeek;
        case ERROR_BAD_UNIT:
        case ERROR_NOT_READY:
        case ERROR_CRC:
        case ERROR_SECTOR_NOT_FOUND:
        case ERROR_WRITE_FAULT:
        case ERROR_READ_FAULT:
        case ERROR_GEN_FAILURE:
        case ERROR_IO_DEVICE:
            return hardIO;
        case ERROR_SHARING_VIOLATION:
            return sharingViolation;
        case ERROR_LOCK_VIOLATION:
            return lockViolation;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return diskFull;
        case ERROR_HANDLE_EOF:
            return endOfFile;
        default:
            return genericException;
    }
}

// Makes the name a full path, translates the mode flags into CRT open flags and a Windows share
// mask, and opens through Env. m_hFile is set only on success; a failure returns FALSE and fills
// `error` when one is given.
BOOL CFile::Open(LPCWSTR fileName, UINT openFlags, CFileException* error) {
    if (m_hFile != hFileNull) Abort();
    m_strFileName = fileName ? fileName : L"";
    auto fail = [&](int cause, int err) {
        if (error) {
            error->m_cause = cause;
            error->m_lOsError = err;
            // The exception gets the name as the caller passed it, not the full path; null becomes
            // an empty string.
            error->m_strFileName = fileName ? fileName : L"";
        }
        return FALSE;
    };
    if (m_strFileName.empty()) return fail(CFileException::badPath, ERROR_PATH_NOT_FOUND);
    // Like the system's class, the object remembers the full path; errors raised later name it.
    std::wstring full(32768, L'\0');
    DWORD n = ::GetFullPathNameW(m_strFileName.c_str(), static_cast<DWORD>(full.size()),
                                 full.data(), nullptr);
    // On success n is the length without the terminator; for a buffer too small it is the size
    // needed, and on failure 0. In the last two cases the name stays as it was given.
    if (n > 0 && n < full.size()) m_strFileName.assign(full.c_str(), n);

    UINT access = openFlags & 3;
    int flags = access == modeWrite ? _O_WRONLY : access == modeReadWrite ? _O_RDWR : _O_RDONLY;
    // The system tests the share modes before it truncates: a refused open changes nothing.
    if (openFlags & modeCreate)
        flags |= (openFlags & modeNoTruncate) ? _O_CREAT : _O_CREAT | _O_TRUNC;
    DWORD share = 0;
    // The class names what others are denied, Windows what they are allowed, so each case grants
    // the opposite: shareDenyWrite leaves others FILE_SHARE_READ. No case grants
    // FILE_SHARE_DELETE, so while the file is open others can neither rename nor delete it.
    switch (openFlags & 0x70) {
        case shareDenyWrite:
            share = FILE_SHARE_READ;
            break;
        case shareDenyRead:
            share = FILE_SHARE_WRITE;
            break;
        case shareDenyNone:
            share = FILE_SHARE_READ | FILE_SHARE_WRITE;
            break;
        default:  // shareCompat, shareExclusive
            share = 0;
            break;
    }
    Env* env = Env::Current();
    int fd = env->OpenFile(PathToNative(fileName).c_str(), flags, static_cast<int>(share));
    if (fd < 0) {
        // Read once, straight after the failure, before another call can replace it; the cause and
        // the stored code then come from the same error.
        int err = static_cast<int>(env->GetLastError());
        return fail(CFileException::OsErrorToCause(err), err);
    }
    m_hFile = fd;
    // Only a read-only file gets the read-ahead buffer. One left from an earlier Open of this
    // object is used again, and its bytes start out uninitialized.
    if (access == modeRead && !m_readAhead)
        m_readAhead = std::make_unique_for_overwrite<char[]>(kReadAhead);
    return TRUE;
}

namespace fileos {

int LastError() {
    return static_cast<int>(Env::Current()->GetLastError());
}

// No error counts as an interruption here, so a failed read or write is not repeated on that
// ground.
bool Interrupted(int) {
    return false;
}

const int kInvalidHandle = ERROR_INVALID_HANDLE;
const int kDiskFull = ERROR_DISK_FULL;

// Works on the system handle beneath the descriptor and returns the new position counted from the
// start of the file, whatever `from` was.
LONGLONG Seek(int fd, LONGLONG offset, UINT from) {
    auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD method = from == CFile::begin     ? FILE_BEGIN
                   : from == CFile::current ? FILE_CURRENT
                                            : FILE_END;
    LARGE_INTEGER distance, position;
    distance.QuadPart = offset;
    if (file == INVALID_HANDLE_VALUE || !::SetFilePointerEx(file, distance, &position, method)) {
        // _get_osfhandle reports a bad descriptor through errno, not through the system's last
        // error, so the code is set by hand for LastError to find.
        if (file == INVALID_HANDLE_VALUE) ::SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    return position.QuadPart;
}

// `*length` is written only on success.
bool Length(int fd, ULONGLONG* length) {
    auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    LARGE_INTEGER size;
    if (file == INVALID_HANDLE_VALUE || !::GetFileSizeEx(file, &size)) {
        if (file == INVALID_HANDLE_VALUE) ::SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    *length = static_cast<ULONGLONG>(size.QuadPart);
    return true;
}

bool Close(int fd) {
    // Closes the system's handle with the descriptor.
    return _close(fd) == 0;
}

}  // namespace fileos

// Compares identities, not names: two handles show the same file when the volume serial number and
// both halves of the file index agree. Failing to open or query either side counts as "no".
bool CFile::IsFileAt(LPCWSTR path) const {
    if (m_hFile == hFileNull) return false;
    auto open = reinterpret_cast<HANDLE>(_get_osfhandle(m_hFile));
    BY_HANDLE_FILE_INFORMATION held{}, named{};
    if (open == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(open, &held)) return false;
    // The name itself, not what a reparse point there leads to; no access asked, every sharing
    // granted, so the look disturbs no other opener.
    HANDLE look = ::CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (look == INVALID_HANDLE_VALUE) return false;
    // The result is held in `ok` so that `look` is closed on both outcomes.
    bool ok = ::GetFileInformationByHandle(look, &named) != 0;
    ::CloseHandle(look);
    // A reparse point at the name fails the test even when it leads to the open file.
    return ok && (named.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
           held.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
           held.nFileIndexHigh == named.nFileIndexHigh && held.nFileIndexLow == named.nFileIndexLow;
}
