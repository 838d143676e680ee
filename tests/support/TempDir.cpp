#include "tests/support/TempDir.h"

#include <stdlib.h>

#include <stdexcept>
#ifdef _WIN32
#include <cstdint>
#include <ctime>
#include <random>
#endif

namespace qmtest {

std::filesystem::path MakeTempDir(const std::string& prefix) {
#ifdef _WIN32
    // No mkdtemp: a random tail, taken only by the call that creates the folder. The folder
    // inherits the rights of the user's temporary folder, which only that user can open.
    static std::mt19937_64 random(std::random_device{}() ^
                                  static_cast<std::uint64_t>(std::time(nullptr)));
    const char* letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string tail;
        for (int i = 0; i < 8; ++i) tail += letters[random() % 36];
        std::filesystem::path path = std::filesystem::temp_directory_path() / (prefix + tail);
        std::error_code error;
        if (std::filesystem::create_directory(path, error)) return path;
    }
    throw std::runtime_error("no temporary folder could be made for " + prefix);
#else
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    return pattern;
#endif
}

TempDir::TempDir(const std::string& prefix) : m_path(MakeTempDir(prefix)) {}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

// m_previous is a member declared before m_dir, so it is read before the folder is made.
TempCwd::TempCwd() : m_previous(std::filesystem::current_path()) {
    std::filesystem::current_path(m_dir.Path());
}

TempCwd::~TempCwd() {
    std::error_code ignored;
    std::filesystem::current_path(m_previous, ignored);
}

}  // namespace qmtest
