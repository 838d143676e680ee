// A temporary folder that the test process works in: the launcher log (written to the current
// directory) and WebKit's cache, data and configuration folders land there and vanish with it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-browser-XXXXXX");
        char* made = mkdtemp(pattern.data());
        path_ = made != nullptr ? made : std::filesystem::temp_directory_path().string();
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    // Makes the folder the process's working folder and its XDG home folders.
    void Enter() const {
        for (const char* name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            std::filesystem::path sub = path_ / name;
            std::filesystem::create_directories(sub);
            setenv(name, sub.c_str(), 1);
        }
        std::filesystem::current_path(path_);
    }

    std::string ReadFile(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    std::filesystem::path path_;
};
