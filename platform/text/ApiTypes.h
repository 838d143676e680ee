// The small set of Windows scalar types and constants the launcher's code is written in.
// They keep their Windows sizes so that formats, codes and handles mean what the design says.
#pragma once

#include <cstdint>

#ifdef _WIN32
// The real definitions; the system's code compiles against the real API.
#include "platform/text/WindowsApi.h"
#else

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using WCHAR = wchar_t;
using LPCWSTR = const wchar_t*;
using LPWSTR = wchar_t*;
using LPCSTR = const char*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

constexpr int MAX_PATH = 260;

// The system's calling convention for its callbacks (the unhandled-exception filter): on 32-bit
// Windows it is not the compiler's default, here there is only one.
#define WINAPI
#endif
