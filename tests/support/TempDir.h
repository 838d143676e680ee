// Temporary folders for tests.
//
// Contract: MakeTempDir makes a fresh, empty folder (mode 0700 on Linux) named `prefix` plus a
// unique tail under the system's temporary folder and returns its path; it throws
// std::runtime_error when it cannot. TempDir owns such a folder and removes it with all its content
// when it goes out of scope. TempCwd also makes its folder the current directory for its lifetime,
// because the launcher writes its log and downloads relative to it; the previous current directory
// comes back before the folder is removed. Neither is thread-safe against other changes of the
// current directory.
#pragma once

#include <filesystem>
#include <string>

namespace qmtest {

std::filesystem::path MakeTempDir(const std::string& prefix = "qm-test-");

class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "qm-test-");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // A name inside the folder, as a string for the argument vectors and file helpers.
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

  private:
    std::filesystem::path m_path;
};

class TempCwd {
  public:
    TempCwd();
    ~TempCwd();
    TempCwd(const TempCwd&) = delete;
    TempCwd& operator=(const TempCwd&) = delete;

    const std::filesystem::path& Path() const { return m_dir.Path(); }

  private:
    std::filesystem::path m_previous;
    TempDir m_dir;
};

}  // namespace qmtest
