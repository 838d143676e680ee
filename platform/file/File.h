// CFile, CStdioFile and CFileException: the Windows file classes the launcher is written against.
//
// Share modes. Windows refuses an open that conflicts with the access or sharing of an existing
// opener. On Windows the classes open with CreateFileW and those are the system's own share
// modes (shareDenyNone shares reading and writing, not deletion, as the system's class does).
// POSIX has no such rule, so there every open takes open-file-description byte-range locks
// (F_OFD_SETLK) far beyond the end of the file: one byte each for "open for reading", "open for
// writing", "denies reading", "denies writing". An open first tests the opposite bytes under a
// short guard lock, so the test and the taking are one step for every process and thread that
// uses this class. These locks are advisory: programs that do not use this class see none of it.
//
// Errors. Failed opens fill a CFileException (or throw one, from the throwing constructor);
// Read, Write, Seek and Close throw CFileException*, as the Windows class does, with m_lOsError
// the system's reason (errno on Linux, the GetLastError code on Windows) and m_cause mapped from
// it (see CFileException::OsErrorToCause).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/text/CString.h"

class CFileException {
  public:
    enum Cause {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };

    CFileException(int cause = none, LONG osError = -1, LPCWSTR fileName = nullptr)
        : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}

    // The Windows text for the cause with "%1" replaced by the file name, cut to maxChars - 1
    // characters.
    CString GetErrorMessage(UINT maxChars = 1024) const;

    // errno on Linux, a GetLastError code on Windows.
    static int OsErrorToCause(int err);

    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;
};

// Runs `body`, whose file calls throw CFileException* as the framework's classes do, and hands
// back what it threw, owned (nullptr when nothing did): the one place that deletes the pointer,
// so no caller can leak it or forget the delete on one path.
template <typename Body>
std::unique_ptr<CFileException> CatchFileException(Body&& body) {
    try {
        body();
        return nullptr;
    } catch (CFileException* e) {
        return std::unique_ptr<CFileException>(e);
    }
}

class CFile {
  public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
        // Makes a new file or fails (the system's CREATE_NEW, POSIX O_CREAT | O_EXCL |
        // O_NOFOLLOW): a name that exists already, a link or a second name of another file
        // included, is never opened, so nothing written lands anywhere but in the new file.
        // Windows also refuses a reparse point there. Takes the place of modeCreate.
        modeCreateNew = 0x100000,
        // Opens the name itself and nothing another name shares: a symbolic link (Windows: any
        // reparse point) is never followed and the open fails, as it does for a file with more
        // than one name (a hard link), so what is written lands in no file kept under another
        // name. For files that are opened again and again under a fixed name (the log).
        modeNoLink = 0x200000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };
    static constexpr int hFileNull = -1;

    CFile() = default;
    // Opens or throws CFileException*.
    CFile(LPCWSTR fileName, UINT openFlags);
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    // Closes an open file; never throws.
    virtual ~CFile();

    // False on failure, with the reason in *error when given; never throws.
    virtual BOOL Open(LPCWSTR fileName, UINT openFlags, CFileException* error = nullptr);
    virtual UINT Read(void* buffer, UINT count);
    virtual void Write(const void* buffer, UINT count);
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    void SeekToBegin() { Seek(0, begin); }
    virtual ULONGLONG GetLength() const;
    virtual ULONGLONG GetPosition() const;
    // Waits until what was written is on the disk.
    virtual void Flush();
    virtual void Close();
    // Closes without throwing.
    virtual void Abort();
    const CString& GetFilePath() const { return m_strFileName; }
    // Whether `path` names, itself and not through a link, the very file this object holds
    // open: a file checked through its open handle is only worth as much as the name it is then
    // used by. False when the object holds nothing or the name cannot be looked at.
    bool IsFileAt(LPCWSTR path) const;
    // Gives the open file the permission bits of the file `model` (Env::CopyPermissions);
    // false when the object holds nothing or the system refuses.
    bool CopyPermissionsFrom(LPCWSTR model);

    int m_hFile = hFileNull;

  protected:
    [[noreturn]] void ThrowErrno(int err) const;
    CString m_strFileName;

  private:
    // A file opened for reading only is read ahead in large blocks, so callers that read a few
    // bytes at a time (the digest reads 1,024) do not pay one system call each. The block is not
    // cleared when made: only bytes a read filled are ever handed out, and clearing 256 KiB cost
    // more than reading a small file through it.
    static constexpr UINT kReadAhead = 256 * 1024;
    std::unique_ptr<char[]> m_readAhead;
    UINT m_readPos = 0;
    UINT m_readLen = 0;
    void DropReadAhead();
    // What every successful open ends with, on either system: the descriptor kept, and the
    // read-ahead block for a file opened for reading only. access: the open's mode bits.
    BOOL TakeOpened(int fd, UINT access);
};

// A hold on the very file a CFile has open that outlives the CFile and keeps no one from renaming
// or deleting it: a file open for writing cannot take another name on Windows, so the swap closes
// its download before the rename, and still learns afterwards whether the name it renamed to
// leads to the file it checked (while the pin lasts, that file's identity cannot pass to another:
// on Linux it holds a descriptor, on Windows the file's reference number, which is not reused
// soon). The Linux descriptor is an open of its own, not a copy of the CFile's: it holds none of
// the CFile's share locks, so once the CFile is closed the file can be opened again shutting
// writers out.
class FilePin {
  public:
    FilePin() = default;
#ifdef _WIN32
    // Nothing to release there: the pin is the file's identity, plain numbers.
    ~FilePin() = default;
#else
    ~FilePin();
#endif
    FilePin(FilePin&& other) noexcept;
    FilePin& operator=(FilePin&& other) noexcept;
    FilePin(const FilePin&) = delete;
    FilePin& operator=(const FilePin&) = delete;

    // Pins what `file` holds open; an empty pin unless `path` leads, itself and not through a
    // link, to that very file.
    static FilePin Take(const CFile& file, LPCWSTR path);
    bool IsValid() const {
        return m_handle != -1;
    }
    // Whether `path` leads, itself and not through a link, to the pinned file, and (unless
    // kAnyLength) that file is `length` bytes long.
    static constexpr ULONGLONG kAnyLength = ~0ull;
    bool IsAt(LPCWSTR path, ULONGLONG length = kAnyLength) const;

  private:
    // Linux: a descriptor of the file. Windows: 0 while the identity below holds one.
    intptr_t m_handle = -1;
#ifdef _WIN32
    std::uint64_t m_volume = 0;
    std::uint64_t m_index = 0;
#endif
};

// A text file read line by line. Bytes are characters one to one; a line ends at LF and a CR
// just before the LF goes with it.
class CStdioFile : public CFile {
  public:
    CStdioFile() = default;
    CStdioFile(LPCWSTR fileName, UINT openFlags) : CFile(fileName, openFlags) {}

    // FALSE at the end of the file with nothing read.
    BOOL ReadString(CString& line);
    void WriteString(LPCWSTR text);
};
