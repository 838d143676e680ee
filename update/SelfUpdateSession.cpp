#include "update/SelfUpdateSession.h"

#include "platform/ui/UserApi.h"
#include "update/HttpDownload.h"

void CSelfUpdateSession::Begin(CQMSteamLauncherSelfUpdateDlg* window, UINT templateId,
                               int progressControl, CWnd* owner) {
    m_window = window;
    m_progressControl = progressControl;
    // The running executable keeps its name until a verified successor takes it in one step
    // (the worker's swap): moving it aside here would leave no launcher if the process is
    // stopped during the update.
    g_downloadProgress.bCounting.store(true, std::memory_order_relaxed);
    g_downloadProgress.bStopRequested.store(false, std::memory_order_relaxed);
    g_downloadProgress.nExpectedBytes.store(0, std::memory_order_relaxed);
    window->Create(templateId, owner);
    window->CenterWindow(CWnd::GetDesktopWindow());
    window->ShowWindow(SW_SHOWNORMAL);
    window->SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    window->SendDlgItemMessage(progressControl, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
}

bool CSelfUpdateSession::StartWorker(const CString& patchBaseUrl, const UpdateTrust& trust,
                                     std::function<void()> onEnd) {
    m_worker.m_strLocalLauncherPath.Empty();
    m_worker.m_strLocalDigestPath.Empty();
    m_worker.m_strPatchBaseUrl = patchBaseUrl;
    m_worker.m_trust = trust;
    m_worker.m_notifyEnd = std::move(onEnd);
    auto thread = std::make_unique<CWorkerThread>();
    CSelfUpdateWorker* course = &m_worker;
    if (!thread->Start([course] { course->Run(); })) return false;
    m_thread = std::move(thread);
    return true;
}

void CSelfUpdateSession::ShowProgress(int totalBytes) {
    int form = g_downloadProgress.nExpectedBytes.load(std::memory_order_relaxed);
    int position = SelfUpdateProgressPosition(
        g_downloadProgress.nBytesReceived.load(std::memory_order_relaxed),
        form != 0 ? form : totalBytes);
    if (m_window) m_window->SendDlgItemMessage(m_progressControl, PBM_SETPOS, position, 0);
}

bool CSelfUpdateSession::Running() const {
    return m_thread && !m_thread->HasEnded();
}

void CSelfUpdateSession::StopAndWait() {
    g_downloadProgress.bStopRequested.store(true, std::memory_order_relaxed);
    // The worker may still show a box; the wait services those and nothing else.
    if (m_thread) WaitForThread(*m_thread);
}
