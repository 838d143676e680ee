// The file classes' logic common to both systems: reading through the read-ahead block, writing
// whole buffers, the error texts and the text file class. Opening, seeking and closing are the
// system's (FilePosix.cpp, FileWin.cpp).
#include "platform/file/File.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/env/Env.h"
#include "platform/file/FileOs.h"

namespace {

// Indexed by CFileException::Cause, so the order must follow that enum: entry 9 is badSeek, entry
// 14 endOfFile.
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

}  // namespace

CString CFileException::GetErrorMessage(UINT maxChars) const {
    CString text = (m_cause >= 0 && m_cause <= endOfFile) ? kCauseTexts[m_cause] : kCauseTexts[1];
    size_t at = text.find(L"%1");
    if (at != CString::npos) text.replace(at, 2, m_strFileName);
    // The limit counts a terminating zero as a Windows buffer would: 10 leaves at most 9
    // characters. 0 means no limit.
    if (maxChars > 0 && text.size() > maxChars - 1) text.resize(maxChars - 1);
    return text;
}

CFile::CFile(LPCWSTR fileName, UINT openFlags) {
    CFileException error;
    // Thrown by pointer, so whoever catches it must delete it; CatchFileException does.
    if (!Open(fileName, openFlags, &error)) throw new CFileException(error);
}

CFile::~CFile() {
    // Abort and not Close, because Close can throw.
    Abort();
}

void CFile::ThrowErrno(int err) const {
    throw new CFileException(CFileException::OsErrorToCause(err), err, m_strFileName);
}

BOOL CFile::TakeOpened(int fd, UINT access) {
    m_hFile = fd;
    // Close leaves the block in place, so a later read-only open of the same object uses it again.
    if (access == modeRead && !m_readAhead)
        m_readAhead = std::make_unique_for_overwrite<char[]>(kReadAhead);
    return TRUE;
}

void CFile::DropReadAhead() {
    // The descriptor stands ahead of the caller by what is still buffered: step back over it.
    if (m_readLen > m_readPos && m_hFile != hFileNull)
        fileos::Seek(m_hFile, -static_cast<LONGLONG>(m_readLen - m_readPos), current);
    m_readPos = m_readLen = 0;
}

UINT CFile::Read(void* buffer, UINT count) {
    if (m_hFile == hFileNull) ThrowErrno(fileos::kInvalidHandle);
    auto* p = static_cast<char*>(buffer);
    UINT done = 0;
    // Small reads go through the block, larger ones straight into the caller's buffer. Either way
    // the result is below count only when the file ends first.
    if (m_readAhead && count < kReadAhead) {
        while (done < count) {
            if (m_readPos == m_readLen) {
                long n = Env::Current()->ReadFile(m_hFile, m_readAhead.get(), kReadAhead);
                if (n < 0) {
                    int err = fileos::LastError();
                    if (fileos::Interrupted(err)) continue;
                    ThrowErrno(err);
                }
                if (n == 0) break;
                m_readPos = 0;
                m_readLen = static_cast<UINT>(n);
            }
            // With 300 bytes left in the block and 1024 wanted, this round copies 300 and the next
            // refills the block and copies 724.
            UINT take = std::min(count - done, m_readLen - m_readPos);
            std::memcpy(p + done, m_readAhead.get() + m_readPos, take);
            m_readPos += take;
            done += take;
        }
        return done;
    }
    // The bytes still buffered come before the descriptor's position; without the step back a
    // direct read would skip them.
    DropReadAhead();
    while (done < count) {
        long n = Env::Current()->ReadFile(m_hFile, p + done, count - done);
        if (n < 0) {
            int err = fileos::LastError();
            if (fileos::Interrupted(err)) continue;
            ThrowErrno(err);
        }
        if (n == 0) break;
        done += static_cast<UINT>(n);
    }
    return done;
}

void CFile::Write(const void* buffer, UINT count) {
    if (m_hFile == hFileNull) ThrowErrno(fileos::kInvalidHandle);
    auto* p = static_cast<const char*>(buffer);
    UINT done = 0;
    while (done < count) {
        // The system may take fewer bytes than offered, so the loop goes on from what was written.
        long n = Env::Current()->WriteFile(m_hFile, p + done, count - done);
        if (n < 0) {
            int err = fileos::LastError();
            if (fileos::Interrupted(err)) continue;
            ThrowErrno(err);
        }
        // A write that takes nothing would repeat forever, so it ends as a full disk.
        if (n == 0) ThrowErrno(fileos::kDiskFull);
        done += static_cast<UINT>(n);
    }
}

void CFile::Flush() {
    if (m_hFile == hFileNull) ThrowErrno(fileos::kInvalidHandle);
    if (!Env::Current()->FlushFileBuffers(m_hFile)) ThrowErrno(fileos::LastError());
}

bool CFile::CopyPermissionsFrom(LPCWSTR model) {
    return m_hFile != hFileNull && Env::Current()->CopyPermissions(model, m_hFile);
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    if (m_hFile == hFileNull) ThrowErrno(fileos::kInvalidHandle);
    // An offset from current must count from the caller's position, not the descriptor's: at 100
    // with 4096 bytes read, -10 has to give 90, not 4086.
    DropReadAhead();
    LONGLONG pos = fileos::Seek(m_hFile, offset, from);
    if (pos < 0)
        throw new CFileException(CFileException::badSeek, fileos::LastError(), m_strFileName);
    return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetLength() const {
    if (m_hFile == hFileNull) ThrowErrno(fileos::kInvalidHandle);
    ULONGLONG length = 0;
    if (!fileos::Length(m_hFile, &length)) ThrowErrno(fileos::LastError());
    return length;
}

ULONGLONG CFile::GetPosition() const {
    LONGLONG pos = m_hFile == hFileNull ? -1 : fileos::Seek(m_hFile, 0, current);
    if (pos < 0)
        throw new CFileException(
            CFileException::badSeek,
            m_hFile == hFileNull ? fileos::kInvalidHandle : fileos::LastError(), m_strFileName);
    // Takes off what is buffered but not yet handed out: 4096 - (4096 - 100) = 100. The block
    // itself stays usable.
    return static_cast<ULONGLONG>(pos) - (m_readLen - m_readPos);
}

void CFile::Close() {
    m_readPos = m_readLen = 0;
    if (m_hFile == hFileNull) return;
    int fd = m_hFile;
    // Cleared before the close, so that if ThrowErrno throws, the destructor does not close the
    // same number again, which may by then belong to another file.
    m_hFile = hFileNull;
    // Closing the descriptor ends its share modes with it.
    if (!fileos::Close(fd)) {
        int err = fileos::LastError();
        // An interrupted close counts as done and is not repeated.
        if (!fileos::Interrupted(err)) ThrowErrno(err);
    }
}

void CFile::Abort() {
    m_readPos = m_readLen = 0;
    if (m_hFile == hFileNull) return;
    // The result is dropped, which is what lets the destructor call this.
    fileos::Close(m_hFile);
    m_hFile = hFileNull;
}

BOOL CStdioFile::ReadString(CString& line) {
    line.clear();
    // Tells an empty line, which returns TRUE, from the end of the file. A last line without LF
    // also returns TRUE, and the call after it FALSE.
    bool any = false;
    char c;
    while (Read(&c, 1) == 1) {
        any = true;
        if (c == '\n') {
            if (!line.empty() && line.back() == L'\r') line.pop_back();
            return TRUE;
        }
        // Through unsigned char first, so byte 0xE9 becomes character 0xE9 and not a sign-extended
        // value.
        line += static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
    return any ? TRUE : FALSE;
}

void CStdioFile::WriteString(LPCWSTR text) {
    std::string bytes;
    // A null text writes nothing. Characters above 0xFF have no single byte and become '?'; no
    // line end is added.
    for (const wchar_t* p = text ? text : L""; *p; ++p)
        bytes += static_cast<char>(*p <= 0xFF ? *p : L'?');
    Write(bytes.data(), static_cast<UINT>(bytes.size()));
}
