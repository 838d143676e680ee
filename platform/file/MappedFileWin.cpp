#include "platform/file/MappedFile.h"

#include <fcntl.h>
#include <io.h>

#include "platform/env/Env.h"
#include "platform/text/Ansi.h"

bool MappedFile::Open(LPCWSTR path, std::uint64_t limit) {
    Close();
    // Sharing everything, as the mapping of the POSIX build takes no share lock either.
    int fd = Env::Current()->OpenFile(PathToNative(path ? path : L"").c_str(), _O_RDONLY,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (fd < 0) return false;
    auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    LARGE_INTEGER size{};
    bool ok =
        ::GetFileSizeEx(file, &size) != FALSE && static_cast<std::uint64_t>(size.QuadPart) <= limit;
    // An empty file cannot be mapped; it opens with no bytes.
    if (ok && size.QuadPart > 0) {
        HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        void* data = mapping ? ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
        // The view keeps the mapping alive on its own.
        if (mapping) ::CloseHandle(mapping);
        if (!data) {
            ok = false;
        } else {
            m_data = data;
            m_size = static_cast<size_t>(size.QuadPart);
        }
    }
    _close(fd);
    return ok;
}

void MappedFile::Close() {
    if (m_data) ::UnmapViewOfFile(m_data);
    m_data = nullptr;
    m_size = 0;
}
