// The self-update's handlers on the launcher window: start, progress, end; the session itself is
// update/'s (update/SelfUpdateSession.h).
#include "launcher/QMSteamLauncherDlg.h"
#include "platform/ui/MessageBox.h"
#include "update/SelfUpdateDlg.h"
#include "util/Log.h"

void CQMSteamLauncherDlg::StartSelfUpdate() {
    m_pSelfUpdateDlg->m_hLauncherWnd = m_hWnd;
    m_pSelfUpdateDlg->m_nEndMessage = WM_SELF_UPDATE_END;
    m_updateSession.Begin(m_pSelfUpdateDlg, IDD_QMSTEAMLAUNCHER_SELFUPDATE, IDC_SELFUPDATE_PROGRESS,
                          this);
    // Three refreshes a second: the bar moves smoothly without waking the UI thread for nothing.
    SetTimer(TIMER_EVENT_QMLAUNCHER_UPDATE, 300, nullptr);

    HWND launcher = m_hWnd;
    if (!m_updateSession.StartWorker(PatchServerBaseUrl(), m_updateTrust, [launcher] {
            ::PostMessage(launcher, WM_SELF_UPDATE_END, 0, 0);
        })) {
        AfxMessageBox(L"Failed to update QMSteamLauncher.exe", MB_OK);
        EndDialog(IDCANCEL);
    }
}

void CQMSteamLauncherDlg::OnTimer(UINT_PTR id) {
    if (id == TIMER_EVENT_QMLAUNCHER_UPDATE) {
        if (!m_bTimerStartLogged) {
            WriteLog(L"*TIMER_EVENT_QMLAUNCHER_UPDATE Timer Start!*");
            m_bTimerStartLogged = true;
        }
        m_updateSession.ShowProgress(m_nUpdateTotalBytes);
    }
    Default();
}

LRESULT CQMSteamLauncherDlg::OnSelfUpdateEnd(WPARAM, LPARAM) {
    if (m_bSelfUpdate) m_updateSession.StopAndWait();
    CloseDialog();
    return 0;
}
