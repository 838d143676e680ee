// The web gate page and the window's behaviour: navigation, the page check of member-area
// documents, the close prompt and minimising.
#include "launcher/QMSteamLauncherDlg.h"
#include "platform/env/Env.h"
#include "platform/ui/MessageBox.h"
#include "util/Log.h"
#include "util/Milestones.h"

namespace {
constexpr wchar_t kGameTitle[] = L"Quill Mire";
constexpr wchar_t kExitPrompt[] = L"Exit Launcher?";
}  // namespace

void CQMSteamLauncherDlg::NavigateUrl(CString url) {
    if (!m_pBrowserApp || !m_pBrowserApp->PutSilent(true)) {
        WriteLog(L"put Silent fail");
        CloseDialog();
    }
    OutputDebugStringW(L"javascript msg processing");
    OutputDebugStringW(L"url navigate start");
    MarkMilestone(milestone::kGateAsked);
    if (!Navigate2(url, navNoHistory | navNoReadFromCache | navNoWriteToCache)) {
        WriteLog(L"url navigate fail");
        // The text is null until InitSteam has chosen an edition; the box is then empty.
        AfxMessageBox(m_pszGateFailText ? m_pszGateFailText : L"", MB_ICONERROR);
        CloseDialog();
    }
    OutputDebugStringW(L"url navigate end");
}

// A null frame means the load failed. In the member area that counts as a failed page check and
// closes the launcher; elsewhere it is passed on to the base class.
void CQMSteamLauncherDlg::OnDocumentComplete(BrowserFrame* frame, LPCWSTR url) {
    CString address(url);
    bool local = address.compare(0, 4, L"res:") == 0;
    MarkMilestone(local ? milestone::kWaitingPageLoaded : milestone::kGatePageLoaded);
    // The waiting page, such as "res:/104", only steps forward in the history; with nothing ahead
    // the call returns false and the page stays.
    if (local && m_pBrowserApp) m_pBrowserApp->GoForward();
    CString lowered = address;
    lowered.MakeLower();
    if (m_pszMemberUrl && lowered.Find(m_pszMemberUrl) >= 0) {
        if (frame && IsGamePage(frame)) {
            if (m_pBrowserApp) m_pBrowserApp->DeleteUrlCacheEntry(address);
            CDHtmlDialog::OnDocumentComplete(frame, url);
        } else {
            AfxMessageBox(m_pszGateFailText, MB_ICONERROR);
            CloseDialog();
        }
        // The base handler has already run for an accepted page and must not run after a close.
        return;
    }
    CDHtmlDialog::OnDocumentComplete(frame, url);
}

// An unreadable or timed-out document counts as not being the game page, so the caller closes
// rather than continues.
bool CQMSteamLauncherDlg::IsGamePage(BrowserFrame* frame) {
    CString text;
    if (!frame || !frame->GetRootOuterText(&text)) return false;
    return text.Find(kGameTitle) >= 0;
}

void CQMSteamLauncherDlg::OnSysCommand(UINT id, LPARAM lParam) {
    // Windows uses the low four bits of a system command itself, so they are masked off: 0xF063
    // still compares equal to SC_CLOSE, 0xF060.
    if ((id & 0xFFF0) == SC_CLOSE) {
        if (AfxMessageBox(kExitPrompt, MB_ICONQUESTION | MB_YESNO) == IDYES) CloseDialog();
        // Returns on either answer, so No keeps the window open.
        return;
    }
    CDHtmlDialog::OnSysCommand(id, lParam);
}

void CQMSteamLauncherDlg::LauncherClose() {
    if (AfxMessageBox(kExitPrompt, MB_ICONQUESTION | MB_YESNO) == IDYES) CloseDialog();
}

// Minimises instead of hiding, leaving the session and the ticket untouched.
void CQMSteamLauncherDlg::LauncherHidden() {
    ShowWindow(SW_SHOWMINIMIZED);
}
