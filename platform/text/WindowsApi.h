// The Windows API as the Windows build sees it: the system's own headers, once, with the few
// name clashes settled here and nowhere else.
//
// The system's code names its methods after the API calls they stand for (Env::DeleteFile,
// CWnd::PostMessage, ...). windows.h makes those names macros that expand to the -A or -W call,
// which would rename our methods in some files and not in others. So every such macro whose name
// the system uses is removed below; platform code that wants the API calls it by its -W name.
// Windows only: the Linux build has its own definitions beside each header that includes this.
#pragma once

#ifndef _WIN32
#error "platform/text/WindowsApi.h is for the Windows build only"
#endif

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif

// The order matters: winsock2 before windows, wininet after it.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <wininet.h>
#include <shellapi.h>
#include <shlwapi.h>
// clang-format on

#undef CreateHardLink
#undef DefWindowProc
#undef DeleteFile
#undef DeleteUrlCacheEntry
#undef FindResource
#undef GetFileAttributes
#undef GetFileVersionInfo
#undef GetFileVersionInfoSize
#undef GetModuleFileName
#undef MessageBox
#undef MoveFile
#undef OutputDebugString
#undef PathRemoveFileSpec
#undef PostMessage
#undef ReplaceFile
#undef SendDlgItemMessage
#undef SendMessage
#undef SetFileAttributes
#undef SetWindowText
#undef ShellExecute
#undef ShellExecuteEx
#undef VerQueryValue
