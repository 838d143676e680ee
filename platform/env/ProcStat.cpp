/*
 * Reads a whole /proc file into a string and, for a process's stat file, splits off the program's
 * name and the fields after it.
 */
#include "platform/env/ProcStat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

std::string ReadProcFile(const std::string& path) {
    std::string text;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read loses nothing; the same read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

bool ReadProcStat(const std::string& process, ProcStat* stat) {
    std::string text = ReadProcFile("/proc/" + process + "/stat");
    // The name is what lies between the first '(' and the last ')'.
    size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    stat->name = text.substr(open + 1, close - open - 1);
    stat->fields.clear();
    std::istringstream rest(text.substr(close + 1));
    // Given "7 (a b) S 1", the name is "a b" and the fields are "S" and "1".
    for (std::string field; rest >> field;) stat->fields.push_back(field);
    return !stat->fields.empty();
}
