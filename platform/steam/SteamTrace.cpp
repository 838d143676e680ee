#include "platform/steam/SteamTrace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace steamsim {
namespace {

void WriteAll(int fd, const char* data, std::size_t length) {
    // One write() for the whole line is what keeps lines whole under O_APPEND; a short write on
    // a regular file only happens when the disk is full, and then the rest is dropped.
    while (write(fd, data, length) < 0 && errno == EINTR) {
    }
}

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
    const int savedErrno = errno;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        char line[sizeof(m_text) + 1];
        for (std::size_t i = 0; i < m_length; ++i) line[i] = m_text[i];
        line[m_length] = '\n';
        WriteAll(fd, line, m_length + 1);
        close(fd);
    }
    errno = savedErrno;
}

void Warn(const char* message) {
    const int savedErrno = errno;
    TraceLine line("simulator warning: ");
    line.Text(message);
    line.Write();
    static constexpr char kPrefix[] = "libsteam_api (simulator): ";
    WriteAll(STDERR_FILENO, kPrefix, sizeof(kPrefix) - 1);
    std::size_t length = 0;
    while (message[length] != '\0') ++length;
    WriteAll(STDERR_FILENO, message, length);
    WriteAll(STDERR_FILENO, "\n", 1);
    errno = savedErrno;
}

}  // namespace steamsim
