// TempCwd: runs the rest of a test in a fresh, empty temporary folder as the current directory,
// because the launcher writes its log and downloads relative to it. The previous current
// directory comes back and the folder is removed when the object goes out of scope.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qmtest {

class TempCwd {
  public:
    TempCwd();
    ~TempCwd();
    TempCwd(const TempCwd&) = delete;
    TempCwd& operator=(const TempCwd&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

  private:
    std::filesystem::path m_previous;
    std::filesystem::path m_path;
};

// The whole content of a file ("" when it cannot be read).
std::string ReadFileBytes(const std::filesystem::path& path);
// The messages of the launcher log in the current directory, without their time stamps.
std::vector<std::string> ReadLogMessages();

}  // namespace qmtest
