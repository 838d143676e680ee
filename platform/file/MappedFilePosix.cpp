/*
 * Maps a regular file of at most `limit` bytes read-only, through a descriptor that is open only
 * during the call; Open drops an earlier mapping first, and Close may be repeated.
 */
#include "platform/file/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/env/Env.h"
#include "platform/text/Ansi.h"

bool MappedFile::Open(LPCWSTR path, std::uint64_t limit) {
    Close();
    int fd =
        Env::Current()->OpenFile(PathToNative(path ? path : L"").c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<std::uint64_t>(st.st_size) <= limit;
    // mmap refuses a length of zero, so an empty file succeeds with m_data still null.
    if (ok && st.st_size > 0) {
        void* data = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ,
                          MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (data == MAP_FAILED) {
            ok = false;
        } else {
            m_data = data;
            m_size = static_cast<size_t>(st.st_size);
        }
    }
    // The mapping outlives its descriptor.
    close(fd);
    return ok;
}

void MappedFile::Close() {
    if (m_data) munmap(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
}
