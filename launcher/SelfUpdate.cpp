// The self-update's handlers on the launcher window: start, progress, end.
#include "launcher/QMSteamLauncherDlg.h"
#include "platform/ui/MessageBox.h"
#include "update/HttpDownload.h"
#include "update/SelfUpdateDlg.h"
#include "update/SelfUpdateWorker.h"
#include "util/FileUtil.h"
#include "util/Log.h"

void CQMSteamLauncherDlg::StartSelfUpdate() {
    // The running executable keeps its name until a verified successor takes it in one step
    // (the worker's swap): moving it aside here would leave no launcher if the process is
    // stopped during the update.
    g_downloadProgress.bCounting.store(true, std::memory_order_relaxed);
    g_downloadProgress.bStopRequested.store(false, std::memory_order_relaxed);
    m_pSelfUpdateDlg->m_hLauncherWnd = m_hWnd;
    m_pSelfUpdateDlg->m_nEndMessage = WM_SELF_UPDATE_END;
    m_updateWorker.m_strLocalLauncherPath.Empty();
    m_updateWorker.m_strLocalDigestPath.Empty();
    m_updateWorker.m_strPatchBaseUrl = PatchServerBaseUrl();
    HWND launcher = m_hWnd;
    m_updateWorker.m_notifyEnd = [launcher] { ::PostMessage(launcher, WM_SELF_UPDATE_END, 0, 0); };
    m_pSelfUpdateDlg->Create(IDD_QMSTEAMLAUNCHER_SELFUPDATE, this);
    m_pSelfUpdateDlg->CenterWindow(CWnd::GetDesktopWindow());
    m_pSelfUpdateDlg->ShowWindow(SW_SHOWNORMAL);
    m_pSelfUpdateDlg->SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    m_pSelfUpdateDlg->SendDlgItemMessage(IDC_SELFUPDATE_PROGRESS, PBM_SETRANGE, 0,
                                         MAKELPARAM(0, 100));
    // Three refreshes a second: the bar moves smoothly without waking the UI thread for nothing.
    SetTimer(TIMER_EVENT_QMLAUNCHER_UPDATE, 300, nullptr);

    auto worker = std::make_unique<CWorkerThread>();
    CSelfUpdateWorker* course = &m_updateWorker;
    if (!worker->Start([course] { course->Run(); })) {
        AfxMessageBox(L"Failed to update QMSteamLauncher.exe", MB_OK);
        EndDialog(IDCANCEL);
        return;
    }
    m_hUpdateThread = std::move(worker);
}

void CQMSteamLauncherDlg::OnTimer(UINT_PTR id) {
    if (id == TIMER_EVENT_QMLAUNCHER_UPDATE) {
        if (!m_bTimerStartLogged) {
            WriteLog(L"*TIMER_EVENT_QMLAUNCHER_UPDATE Timer Start!*");
            m_bTimerStartLogged = true;
        }
        int position = SelfUpdateProgressPosition(
            g_downloadProgress.nBytesReceived.load(std::memory_order_relaxed), m_nUpdateTotalBytes);
        if (m_pSelfUpdateDlg)
            m_pSelfUpdateDlg->SendDlgItemMessage(IDC_SELFUPDATE_PROGRESS, PBM_SETPOS, position, 0);
    }
    Default();
}

LRESULT CQMSteamLauncherDlg::OnSelfUpdateEnd(WPARAM, LPARAM) {
    if (m_bSelfUpdate) {
        g_downloadProgress.bStopRequested.store(true, std::memory_order_relaxed);
        // The worker may still show a box; the wait services those and nothing else.
        if (m_hUpdateThread) WaitForThread(*m_hUpdateThread);
    }
    CloseDialog();
    return 0;
}
