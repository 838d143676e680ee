/*
 * Moves the process into a new folder under /tmp and back again, and reads the launcher log there.
 * The constructor notes the old directory before it changes to the new one; the destructor returns
 * first and then deletes the folder, ignoring errors because a destructor must not throw.
 */
#include "tests/support/TempCwd.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qmtest {

TempCwd::TempCwd() : m_previous(std::filesystem::current_path()) {
    char pattern[] = "/tmp/qm-test-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
    std::filesystem::current_path(m_path);
}

TempCwd::~TempCwd() {
    std::error_code ignored;
    std::filesystem::current_path(m_previous, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> ReadLogMessages() {
    std::string text = ReadFileBytes("QMSteamLauncher.log");
    std::vector<std::string> messages;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // "[YYYY-MM-DD HH:MM:SS] message"
        size_t stamp = line.find("] ");
        // In a stamped line "] " is at index 20, so the message starts at 22; a line without it is
        // kept whole.
        messages.push_back(stamp == std::string::npos ? line : line.substr(stamp + 2));
        start = end + 2;
    }
    return messages;
}

}  // namespace qmtest
