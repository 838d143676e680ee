#include "tests/support/TempDir.h"

#include <stdlib.h>

#include <random>
#include <stdexcept>

namespace qmtest {

std::filesystem::path MakeTempDir(const std::string& prefix) {
#ifdef _WIN32
    // No mkdtemp: a random tail, taken only when the folder did not exist yet.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / (prefix + std::to_string(random()));
        std::error_code error;
        if (std::filesystem::create_directory(path, error)) return path;
    }
    throw std::runtime_error("no fresh temporary folder for " + prefix);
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
