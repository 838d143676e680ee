// The record the stand-in game launcher leaves of how it was started.
//
// Contract: the file holds, one per line, "cwd=<folder>", "time=<unix ms>", "argc=<n>", then n
// lines "arg=<value>" and last "program=<path>", in that order; a record without the last line
// reads with an empty program. In every value a backslash is written as "\\", a newline as
// "\n" and a carriage return as "\r", so each value stays on its line and reads back unchanged.
// WriteGameRecord replaces the file whole (temporary file in the same folder, then rename), so a
// reader sees either no file, the old one or the complete new one. ReadGameRecord returns false
// when the file is missing or not in this form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qmtools {

struct GameRecord {
    std::string cwd;
    int64_t timeMs = 0;
    std::vector<std::string> args;  // without the program name
    // The path the program was started under, as its command line names it: the path the game
    // reads as its own.
    std::string program;
};

std::string EscapeRecordValue(const std::string& value);
std::string UnescapeRecordValue(const std::string& value);

bool WriteGameRecord(const std::string& path, const GameRecord& record, std::string& error);
bool ReadGameRecord(const std::string& path, GameRecord& record);

}  // namespace qmtools
