/*
 * Helpers for tests that read and write whole files, wait for a condition, and locate or copy
 * programs. Paths cross between UTF-8 strings and filesystem paths through PathOf and Utf8Of, and
 * WaitForFile is built on WaitUntil's polling loop.
 */
#include "tests/support/Files.h"

#include <fstream>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include "platform/text/ApiTypes.h"
#endif

namespace qmtest {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // A file that is missing or empty gives "" either way.
    bytes << in.rdbuf();
    return bytes.str();
}

bool WriteFile(const std::filesystem::path& path, const std::string& bytes, bool executable) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Closing flushes the buffer, so a failed write may show only now; the state is tested
    // afterwards.
    out.close();
    if (!out) return false;
    if (executable) {
        std::error_code error;
        // This replaces the permissions rather than adding to them: only the owner keeps access.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
        if (error) return false;
    }
    return true;
}

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> ReadLogMessages(const std::filesystem::path& folder) {
    std::string text = ReadFile(folder / "QMSteamLauncher.log");
    std::vector<std::string> messages;
    size_t start = 0;
    while (start < text.size()) {
        // For "ab\r\ncd" the first round takes 0 to 2 and goes on at 4; the second finds no line
        // end, takes "cd" and moves past the size, which ends the loop.
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // "[YYYY-MM-DD HH:MM:SS] message"
        size_t stamp = line.find("] ");
        messages.push_back(stamp == std::string::npos ? line : line.substr(stamp + 2));
        start = end + 2;
    }
    return messages;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline,
               std::chrono::milliseconds poll) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    // The condition is tested before the clock, so it is tried at least once even with a zero
    // deadline.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

std::filesystem::path PathOf(const std::string& utf8) {
    // The char8_t string marks the bytes as UTF-8; a plain std::string would be read in the code
    // page on Windows.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string SiblingProgram(const std::string& name) {
#ifdef _WIN32
    std::wstring self(32768, L'\0');
    // The call returns the length written, which trims the buffer to the path.
    self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    std::filesystem::path running(self);
#else
    std::filesystem::path running = std::filesystem::read_symlink("/proc/self/exe");
#endif
    return Utf8Of(running.parent_path() / PathOf(name));
}

std::filesystem::path CopyProgram(const std::string& program, const std::filesystem::path& to) {
    // Without overwrite_existing a second copy to the same place would throw.
    std::filesystem::copy_file(PathOf(program), to,
                               std::filesystem::copy_options::overwrite_existing);
    return to;
}

bool WaitForFile(const std::filesystem::path& path) {
    // Only existence is tested; the writer may still be filling the file.
    return WaitUntil([&path] { return std::filesystem::exists(path); });
}

}  // namespace qmtest
