// The crash guard: on a fatal fault of any thread it releases the Steam session (cancels the
// ticket the launcher window holds, shuts the Steam API down) and ends the process at once,
// silently. It logs nothing and shows nothing.
//
// Contract: the launcher window's constructor installs it (the previous filter is not chained);
// the ticket is cancelled only when the fault happens on the thread whose main window the
// launcher window is, and a ticket is held. Safe in a signal handler: no lock, no heap.
#pragma once

#include "platform/crash/UnhandledException.h"

class CQMSteamLauncherDlg;

LONG WINAPI LauncherCrashFilter(EXCEPTION_POINTERS* exceptionInfo);
void InstallLauncherCrashFilter(CQMSteamLauncherDlg* dlg);
// A destroyed window is no one's main window any more.
void ForgetLauncherWindow(CQMSteamLauncherDlg* dlg);
