// The file classes on the system's own files: CreateFileW (through Env::OpenFile) with the
// system's share modes, and the system's error codes mapped to the exception's causes.
#include "platform/file/File.h"

#include <fcntl.h>
#include <io.h>

#include "platform/env/Env.h"
#include "platform/file/FileOs.h"
#include "platform/text/Ansi.h"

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

BOOL CFile::Open(LPCWSTR fileName, UINT openFlags, CFileException* error) {
    if (m_hFile != hFileNull) Abort();
    m_strFileName = fileName ? fileName : L"";
    auto fail = [&](int cause, int err) {
        if (error) *error = CFileException(cause, err, fileName);
        return FALSE;
    };
    if (m_strFileName.empty()) return fail(CFileException::badPath, ERROR_PATH_NOT_FOUND);
    // Like the system's class, the object remembers the full path; errors raised later name it.
    std::wstring full(32768, L'\0');
    DWORD n = ::GetFullPathNameW(m_strFileName.c_str(), static_cast<DWORD>(full.size()),
                                 full.data(), nullptr);
    if (n > 0 && n < full.size()) m_strFileName.assign(full.c_str(), n);

    UINT access = openFlags & 3;
    int flags = access == modeWrite ? _O_WRONLY : access == modeReadWrite ? _O_RDWR : _O_RDONLY;
    // The system tests the share modes before it truncates: a refused open changes nothing.
    if (openFlags & modeCreate)
        flags |= (openFlags & modeNoTruncate) ? _O_CREAT : _O_CREAT | _O_TRUNC;
    if (openFlags & modeCreateNew) flags = (flags & ~(_O_CREAT | _O_TRUNC)) | _O_CREAT | _O_EXCL;
    if (openFlags & modeNoLink) flags |= kOpenNoFollow;
    DWORD share = 0;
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
        int err = static_cast<int>(env->GetLastError());
        return fail(CFileException::OsErrorToCause(err), err);
    }
    if (openFlags & (modeCreateNew | modeNoLink)) {
        // A new file is never a reparse point; one met here was not made by this open. A name
        // opened as itself was opened on the reparse point, not on what it leads to.
        BY_HANDLE_FILE_INFORMATION info{};
        auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
        if (!::GetFileInformationByHandle(handle, &info) ||
            (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
            ((openFlags & modeNoLink) && info.nNumberOfLinks > 1)) {
            _close(fd);
            ::SetLastError(ERROR_ACCESS_DENIED);
            return fail(CFileException::accessDenied, ERROR_ACCESS_DENIED);
        }
    }
    return TakeOpened(fd, access);
}

namespace fileos {

int LastError() {
    return static_cast<int>(Env::Current()->GetLastError());
}

bool Interrupted(int) {
    return false;
}

const int kInvalidHandle = ERROR_INVALID_HANDLE;
const int kDiskFull = ERROR_DISK_FULL;

LONGLONG Seek(int fd, LONGLONG offset, UINT from) {
    auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD method = from == CFile::begin     ? FILE_BEGIN
                   : from == CFile::current ? FILE_CURRENT
                                            : FILE_END;
    LARGE_INTEGER distance, position;
    distance.QuadPart = offset;
    if (file == INVALID_HANDLE_VALUE || !::SetFilePointerEx(file, distance, &position, method)) {
        if (file == INVALID_HANDLE_VALUE) ::SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    return position.QuadPart;
}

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

namespace {

// The name itself, not what a reparse point there leads to; no access asked, every sharing
// granted, so the look disturbs no other opener (and keeps none from renaming or deleting).
HANDLE LookAt(LPCWSTR path) {
    return ::CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool SameFile(HANDLE held, HANDLE named) {
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    return ::GetFileInformationByHandle(held, &a) && ::GetFileInformationByHandle(named, &b) &&
           (b.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool HandleIsAt(HANDLE held, LPCWSTR path) {
    if (held == INVALID_HANDLE_VALUE) return false;
    HANDLE look = LookAt(path);
    if (look == INVALID_HANDLE_VALUE) return false;
    bool same = SameFile(held, look);
    ::CloseHandle(look);
    return same;
}

}  // namespace

bool CFile::IsFileAt(LPCWSTR path) const {
    if (m_hFile == hFileNull) return false;
    return HandleIsAt(reinterpret_cast<HANDLE>(_get_osfhandle(m_hFile)), path);
}

// No handle is held here: a file with a handle open on it does not always rename or replace as it
// should (Wine), and the file's identity (the volume and its 64-bit file reference, whose
// sequence number keeps it from passing to another file soon) says all the swap needs.
FilePin::FilePin(FilePin&& other) noexcept
    : m_handle(other.m_handle), m_volume(other.m_volume), m_index(other.m_index) {
    other.m_handle = -1;
}

FilePin& FilePin::operator=(FilePin&& other) noexcept {
    m_handle = other.m_handle;
    m_volume = other.m_volume;
    m_index = other.m_index;
    other.m_handle = -1;
    return *this;
}

FilePin FilePin::Take(const CFile& file, LPCWSTR path) {
    FilePin pin;
    if (file.m_hFile == CFile::hFileNull || !file.IsFileAt(path)) return pin;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(file.m_hFile)),
                                      &info))
        return pin;
    pin.m_handle = 0;
    pin.m_volume = info.dwVolumeSerialNumber;
    pin.m_index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return pin;
}

bool FilePin::IsAt(LPCWSTR path, ULONGLONG length) const {
    if (m_handle == -1) return false;
    HANDLE look = LookAt(path);
    if (look == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    bool ok = ::GetFileInformationByHandle(look, &info) != 0;
    ::CloseHandle(look);
    return ok && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
           info.dwVolumeSerialNumber == m_volume &&
           ((std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow) == m_index &&
           (length == kAnyLength ||
            ((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow) == length);
}
