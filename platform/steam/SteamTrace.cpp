#include "platform/steam/SteamTrace.h"

#ifdef _WIN32
#include "platform/text/WindowsApi.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>

namespace steamsim {
namespace {

#ifdef _WIN32
#ifdef _WIN64
constexpr char kWarningPrefix[] = "steam_api64 (simulator): ";
#else
constexpr char kWarningPrefix[] = "steam_api (simulator): ";
#endif

// The calling thread's errno and last error, put back when the trace is done with them.
class KeepErrors {
  public:
    KeepErrors() : m_errno(errno), m_lastError(::GetLastError()) {}
    ~KeepErrors() {
        ::SetLastError(m_lastError);
        errno = m_errno;
    }

  private:
    int m_errno;
    DWORD m_lastError;
};

void WriteAll(HANDLE file, const char* data, std::size_t length) {
    DWORD written = 0;
    ::WriteFile(file, data, static_cast<DWORD>(length), &written, nullptr);
}

// Every copy of the library appends under one exclusive lock of a byte far past any trace's end,
// taken and released around the line's single write: the system's own append-only access
// would do on Windows, but Wine does not make it atomic between processes. The path is in the
// ANSI code page, as the variable is read.
void AppendToFile(const char* path, const char* data, std::size_t length) {
    HANDLE file =
        ::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    OVERLAPPED beyond{};
    beyond.OffsetHigh = 0x7FFFFFFF;
    const bool locked = ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &beyond) != 0;
    LARGE_INTEGER end{};
    if (::SetFilePointerEx(file, end, nullptr, FILE_END)) WriteAll(file, data, length);
    if (locked) ::UnlockFileEx(file, 0, 1, 0, &beyond);
    ::CloseHandle(file);
}

void WriteToStderr(const char* data, std::size_t length) {
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (err != nullptr && err != INVALID_HANDLE_VALUE) WriteAll(err, data, length);
}
#else
constexpr char kWarningPrefix[] = "libsteam_api (simulator): ";

class KeepErrors {
  public:
    KeepErrors() : m_errno(errno) {}
    ~KeepErrors() { errno = m_errno; }

  private:
    int m_errno;
};

void WriteAll(int fd, const char* data, std::size_t length) {
    // One write() for the whole line is what keeps lines whole under O_APPEND; a short write on
    // a regular file only happens when the disk is full, and then the rest is dropped.
    while (write(fd, data, length) < 0 && errno == EINTR) {
    }
}

void AppendToFile(const char* path, const char* data, std::size_t length) {
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    WriteAll(fd, data, length);
    close(fd);
}

void WriteToStderr(const char* data, std::size_t length) {
    WriteAll(STDERR_FILENO, data, length);
}
#endif

}  // namespace

TraceLine::TraceLine(const char* call) {
    Text(call);
}

void TraceLine::Put(char c) {
    if (m_length < sizeof(m_text)) m_text[m_length++] = c;
}

TraceLine& TraceLine::Text(const char* text) {
    if (text == nullptr) text = "(null)";
    for (; *text != '\0'; ++text) {
        const unsigned char c = static_cast<unsigned char>(*text);
        Put(c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c));
    }
    return *this;
}

TraceLine& TraceLine::Number(std::uint64_t value) {
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) Put(digits[--count]);
    return *this;
}

void TraceLine::Write() const {
    const char* path = getenv("QM_STEAM_TRACE");
    if (path == nullptr || *path == '\0') return;
    const KeepErrors keep;
    char line[sizeof(m_text) + 1];
    for (std::size_t i = 0; i < m_length; ++i) line[i] = m_text[i];
    line[m_length] = '\n';
    AppendToFile(path, line, m_length + 1);
}

void Warn(const char* message) {
    const KeepErrors keep;
    TraceLine line("simulator warning: ");
    line.Text(message);
    line.Write();
    WriteToStderr(kWarningPrefix, sizeof(kWarningPrefix) - 1);
    std::size_t length = 0;
    while (message[length] != '\0') ++length;
    WriteToStderr(message, length);
    WriteToStderr("\n", 1);
}

}  // namespace steamsim
