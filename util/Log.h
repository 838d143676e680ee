// The launcher log: one time-stamped line per call appended to QMSteamLauncher.log in the
// current directory, from either of the launcher's threads, before or after the window exists.
//
// Contract: never fails towards its caller and never throws. The file is opened, written and
// closed for every line (nothing stays open, nothing is buffered), with no sharing while it is
// open, so another program that holds the file makes the call drop its line and return at once.
// The launcher's own threads wait for one another instead of dropping lines.
#pragma once

#include "platform/text/CString.h"

inline constexpr wchar_t kLogFileName[] = L"QMSteamLauncher.log";

void WriteLog(const CString& message);
