// MemoryEnv: the files of one folder kept in memory, so a fuzz target that writes and reads files
// for every input runs at thousands of inputs a second and wears no disk.
//
// The file classes do more with a descriptor than Env's reads and writes: they take their share
// locks on it (fcntl, flock), ask its size and kind (fstat), seek, truncate and map it. So each
// file here is a memfd, a real file with no disk behind it: the Env keeps one descriptor per
// file as the file itself, and every OpenFile opens that file anew (through /proc/self/fd), which
// gives the opener a position, access and share locks of its own, as a second open of a file on
// disk does. Reads, writes and flushes then need nothing of this Env. A name removed while open
// stays readable through its openers, as on POSIX; a hard link is a second name for the same
// memfd.
//
// Only the folder's direct children are in memory, and not the names given as passed through
// (the log, which EnterScratchDir sends to /dev/null); every other path and every call that is
// not about files goes to the Env this one wraps. Errors are those PosixEnv reports: errno for
// OpenFile, GetLastError's Windows codes for the calls by name. A move or link between memory and
// disk fails (as a move across file systems would).
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/env/Env.h"

namespace fuzz {

class MemoryEnv final : public EnvWrapper {
  public:
    // folder: an absolute path without a trailing slash.
    MemoryEnv(Env* target, std::string folder, std::set<std::string> passedThrough);
    ~MemoryEnv() override;
    MemoryEnv(const MemoryEnv&) = delete;
    MemoryEnv& operator=(const MemoryEnv&) = delete;

    // The target's own view, by a name in the folder: writes a whole file (as a writer that
    // truncates it would), gives a file's bytes or size (none when it is missing), says whether it
    // exists.
    // False from Put when the memory file cannot be made or written.
    bool Put(const std::string& name, std::string_view bytes);
    std::optional<std::string> Contents(const std::string& name);
    std::optional<ULONGLONG> Size(const std::string& name);
    bool Exists(const std::string& name);

    DWORD GetFileAttributes(LPCWSTR path) override;
    bool SetFileAttributes(LPCWSTR path, DWORD attributes) override;
    bool DeleteFile(LPCWSTR path) override;
    bool MoveFile(LPCWSTR from, LPCWSTR to) override;
    bool CopyPermissions(LPCWSTR model, int fd) override;
    bool GetFileIdentity(LPCWSTR path, FileIdentity* identity) override;
    bool RemoveName(LPCWSTR path) override;
    bool ClearReadOnly(LPCWSTR path, const FileIdentity& expected) override;
    bool CreateHardLink(LPCWSTR newName, LPCWSTR existing) override;
    bool ReplaceFile(LPCWSTR from, LPCWSTR to) override;
    bool FlushFolder(LPCWSTR folder) override;
    DWORD GetLastError() override;
    int OpenFile(const char* nativePath, int flags, int mode) override;

  private:
    // Where a path stands: in memory (*name set to its file name), the folder itself, or
    // elsewhere (the wrapped Env's).
    enum class Place { kMemory, kFolder, kElsewhere, kBelowFolder };
    Place Locate(const std::string& native, std::string* name) const;
    Place Locate(LPCWSTR path, std::string* name) const;
    // The memfd of a file, or -1. With m_lock held.
    int Find(const std::string& name) const;
    // A new open file description of a memory file.
    static int Reopen(int file, int flags);
    bool Fail(DWORD error);
    bool Forwarded(bool ok);

    std::string m_folder;
    std::set<std::string> m_passedThrough;
    mode_t m_umask;
    std::mutex m_lock;
    std::map<std::string, int> m_files;
};

}  // namespace fuzz
