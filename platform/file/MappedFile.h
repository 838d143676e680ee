// MappedFile: a whole file's bytes in memory, read-only, without copying them (a memory mapping
// of the file; on Windows a view of a file mapping). For checks that need a large file at once,
// such as a signature over a downloaded program.
//
// Contract: Open maps at most `limit` bytes and fails for a longer file, a missing or unreadable
// one, and a folder; the bytes stay valid until Close or the object's end. An empty file opens
// with no bytes. The mapping shows the file as it is on disk, so a caller that must check what it
// will run keeps the file from being written meanwhile (the share modes of the file classes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text/CString.h"

class MappedFile {
  public:
    MappedFile() = default;
    ~MappedFile() { Close(); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool Open(LPCWSTR path, std::uint64_t limit);
    void Close();

    const void* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }

  private:
    void* m_data = nullptr;
    std::size_t m_size = 0;
};
