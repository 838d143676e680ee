// The launcher log: one time-stamped line per call appended to QMSteamLauncher.log in the
// current directory, from either of the launcher's threads, before or after the window exists.
//
// Contract: never fails towards its caller and never throws. The file is opened, written and
// closed for every line (nothing stays open, nothing is buffered), with no sharing while it is
// open, so another program that holds the file makes the call drop its line and return at once.
// The launcher's own threads wait for one another instead of dropping lines. The file is opened
// as the name itself: a link planted at the name, or a file with a second name, loses the line
// and nothing is written through it.
#pragma once

#include "platform/text/CString.h"

inline constexpr wchar_t kLogFileName[] = L"QMSteamLauncher.log";

void WriteLog(const CString& message);

// Text from outside the launcher (a server's reply, a page's address, a library's message) as it
// may go into a log line: printable ASCII kept, every other character written as an escape
// (\xHH, \uHHHH, \UHHHHHHHH), so no text can start a line of its own or hide in one, and at
// most maxChars characters of it, cut before an escape rather than through one and followed by
// "... (N characters)" with the whole text's length. A backslash stays as it is: a Windows path
// stays readable, and an escape a text spells itself can still not break the line.
inline constexpr size_t kLogExcerptChars = 100;
CString LogExcerpt(const CString& text, size_t maxChars = kLogExcerptChars);
