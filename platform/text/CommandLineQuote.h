// One argument written into a Windows command line so that CommandLineToArgvW (and the C
// runtime's parser) reads it back exactly: bare when it has nothing to protect, otherwise in
// quotes, with the backslashes before a quote (or before the closing quote) doubled and the quote
// itself escaped. Pure text: no system call, usable and testable on every platform.
#pragma once

#include <string>

// Appends `arg` to `line`, after a blank when `line` is not empty.
void AppendCommandLineArgument(std::wstring* line, const std::wstring& arg);
