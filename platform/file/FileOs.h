// What the file classes need of the system beyond Env's reads and writes, once per system
// (FilePosix.cpp, FileWin.cpp), so that File.cpp holds the classes' common logic.
#pragma once

#include "platform/text/ApiTypes.h"

namespace fileos {

// The reason of the calling thread's last failed file call: errno on Linux, the system's error
// code (Env::GetLastError) on Windows. It is what CFileException::m_lOsError holds.
int LastError();
// Whether a failed read or write was only interrupted and is to be repeated.
bool Interrupted(int error);
// The reasons the classes give themselves: a closed file, a write that made no progress.
extern const int kInvalidHandle;
extern const int kDiskFull;

// Moves the file position (from: CFile::begin, current or end); -1 on failure.
LONGLONG Seek(int fd, LONGLONG offset, UINT from);
bool Length(int fd, ULONGLONG* length);
// Closes the descriptor; false with LastError() when the system reports a failure.
bool Close(int fd);

}  // namespace fileos
