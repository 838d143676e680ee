// Conversions between the system's wide text and the "ANSI code page", which on this platform is
// the multibyte encoding of the process locale (set once at start with setlocale(LC_ALL, "")).
// Characters the encoding cannot represent become '?', as the Windows conversion does by default.
#pragma once

#include <string>

#include "platform/text/CString.h"

std::string WideToAnsi(const std::wstring& text);
CString AnsiToWide(const std::string& bytes);
// The bytes of a file name as the file system wants them (UTF-8 whatever the locale, so that
// any wide path round-trips).
std::string PathToNative(const std::wstring& path);
CString NativeToPath(const std::string& path);
