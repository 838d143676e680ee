// The document mode of the system browser control. Left to itself, the control shows a page that
// names no mode of its own (no X-UA-Compatible header or meta element) in its oldest mode, which
// no current web page renders correctly. It takes its mode for a process from the per-user
// browser-emulation feature setting for the executable's file name, read when the control is
// first loaded in that process.
//
// Contract: RequestNewestDocumentMode writes that setting, the newest mode, for the given file
// name ("QMSteamLauncher.exe"), through UserSettings; it must run before the process makes its
// first control. True when the setting holds the newest mode afterwards. Writing it again when it
// is there is harmless, and it stays after the process (it is the user's setting for that name).
// Where there is no such control (the WebKit backend always shows its newest mode) it writes
// nothing and returns true.
#pragma once

#include <cstdint>

#include "platform/text/CString.h"

inline constexpr wchar_t kBrowserEmulationKey[] =
    L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
// The newest mode, whatever document type a page declares.
inline constexpr std::uint32_t kNewestDocumentMode = 11001;

bool RequestNewestDocumentMode(const CString& executableName);
