// The decision taken when the launcher window is first shown: the web gate with the ticket, or,
// in the EU edition, the account lookup and a direct game start (or the sign-up page).
#include "LauncherSettings.h"
#include "launcher/AccountLookup.h"
#include "launcher/QMSteamLauncherDlg.h"
#include "launcher/SteamInterfaces.h"
#include "util/Log.h"
#include "util/Milestones.h"

void CQMSteamLauncherDlg::OnShowWindow(BOOL show, UINT status) {
    CDHtmlDialog::OnShowWindow(show, status);
    if (show) MarkMilestone(milestone::kWindowShown);
    if (m_bSelfUpdate) return;
    // Without an open session there is no one to ask for the edition: a start-up that failed
    // before the session, or a window that is already ending, stays where it is.
    if (!m_bSteamSessionOpen || !m_pszGateUrl) return;
    CString url = m_pszGateUrl;
    ISteamUtils* utils = SteamUtils();
    uint32 appId = utils ? utils->GetAppID() : 0;
    if (appId == QM_APPID_EU) {
        CString steamId, userName, otp;
        if (GetUserInfo(this, steamId, userName, otp)) {
            ExecuteGameLauncherWithAccount(userName, otp);
        } else {
            url += steamId;
            NavigateUrl(url);
        }
    } else {
        url += m_strTicketHex;
        NavigateUrl(url);
    }
    WriteLog(L"web connect success");
}
