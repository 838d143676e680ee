// LauncherWindowPeer: the tests' one way into the launcher window's private state, to seed an
// edition's addresses or a ticket before a handler runs and to read what a handler left. Only
// tests that link the launcher include it.
#pragma once

#include "launcher/QMSteamLauncherDlg.h"

struct LauncherWindowPeer {
    static HAuthTicket& AuthTicket(CQMSteamLauncherDlg& w) { return w.m_hAuthTicket; }
    static LPCWSTR& LookupUrl(CQMSteamLauncherDlg& w) { return w.m_pszLookupUrl; }
    static LPCWSTR& GateUrl(CQMSteamLauncherDlg& w) { return w.m_pszGateUrl; }
    static LPCWSTR& MemberUrl(CQMSteamLauncherDlg& w) { return w.m_pszMemberUrl; }
    static LPCWSTR& GateFailText(CQMSteamLauncherDlg& w) { return w.m_pszGateFailText; }
    static CString& TicketHex(CQMSteamLauncherDlg& w) { return w.m_strTicketHex; }
    static int& UpdateTotalBytes(CQMSteamLauncherDlg& w) { return w.m_nUpdateTotalBytes; }
    static bool& SelfUpdate(CQMSteamLauncherDlg& w) { return w.m_bSelfUpdate; }
};
