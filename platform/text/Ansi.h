// Conversions between the system's wide text and the "ANSI code page", which on this platform is
// the multibyte encoding of the process locale (set once at start with setlocale(LC_ALL, "")).
// Characters the encoding cannot represent become '?', as the Windows conversion does by default.
#pragma once

#include <string>
#include <vector>

#include "platform/text/CString.h"

std::string WideToAnsi(const std::wstring& text);
CString AnsiToWide(const std::string& bytes);
// UTF-8 whatever the locale: for text that crosses a wire or a file format (addresses, request
// bodies, page script), where the process locale must not change the bytes.
std::string ToUtf8(const std::wstring& text);
CString FromUtf8(const std::string& bytes);
// The bytes of a file name as the file system wants them (UTF-8, so that any wide path
// round-trips), and back. For paths only; other text uses ToUtf8/FromUtf8.
std::string PathToNative(const std::wstring& path);
CString NativeToPath(const std::string& path);

// A program's arguments as UTF-8: on Windows read again from the wide command line, so that any
// file name arrives whole whatever the code page; elsewhere argv as it is.
std::vector<std::string> ProgramArgumentsUtf8(int argc, char** argv);
