// CMD5Checksum: the MD5 digest (RFC 1321) of a whole file as 32 lowercase hexadecimal digits.
// The self-update compares it with the digest published beside a new launcher executable.
//
// Contract: DigestOfFile raises CFileException* when the file cannot be opened (cause 2 for a
// missing file) or read; DigestOfOpenFile digests from the file's current position to its end
// and passes read errors on unchanged. The file is streamed through a 1,024-byte stack buffer;
// nothing but the result text touches the heap.
#pragma once

#include "platform/file/File.h"
#include "platform/text/CString.h"

class CMD5Checksum {
  public:
    static CString DigestOfFile(const CString& path);
    static CString DigestOfOpenFile(CFile& file);

    // The digest fed in pieces, as a download arrives: AddBytes any number of times, then
    // FinishAsText once.
    CMD5Checksum();
    void AddBytes(const BYTE* input, UINT count);
    CString FinishAsText();

    virtual ~CMD5Checksum() = default;

  private:
    void ProcessBlock(const BYTE block[64]);

    BYTE m_block[64];
    DWORD m_bitCount[2];
    DWORD m_state[4];
};
