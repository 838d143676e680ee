// Whole files, the launcher log and bounded waits, for tests.
//
// Contract: ReadFile gives a file's bytes ("" when it cannot be read). WriteFile replaces a
// file's content with `bytes` (making it owner-executable when asked) and says whether every byte
// was written. ReadLines splits a text file at '\n' as std::getline does (none when it is
// missing). ReadLogMessages gives the launcher log's messages without their time stamps. WaitUntil
// polls `done` until it holds or `deadline` passes and says which; the default deadline is
// generous because these waits detect a hang, they do not measure speed. PathOf takes a UTF-8
// path (the argument vectors' and the platform's native form) to a path on either system, and
// Utf8Of gives it back; SiblingProgram is the path (UTF-8) of a program in the running test
// program's own folder, where the build puts every executable. CopyProgram copies a program
// (UTF-8 path) to `to`, replacing what is there, and gives `to`: a real process that runs under
// the name a test needs.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qmtest {

inline constexpr std::chrono::seconds kHangDeadline{60};

std::string ReadFile(const std::filesystem::path& path);
bool WriteFile(const std::filesystem::path& path, const std::string& bytes,
               bool executable = false);
std::vector<std::string> ReadLines(const std::filesystem::path& path);
// The messages of QMSteamLauncher.log in `folder` (the current directory by default).
std::vector<std::string> ReadLogMessages(const std::filesystem::path& folder = ".");

bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds deadline = kHangDeadline,
               std::chrono::milliseconds poll = std::chrono::milliseconds(10));
bool WaitForFile(const std::filesystem::path& path);

std::filesystem::path PathOf(const std::string& utf8);
std::string Utf8Of(const std::filesystem::path& path);
std::string SiblingProgram(const std::string& name);
std::filesystem::path CopyProgram(const std::string& program, const std::filesystem::path& to);

}  // namespace qmtest
