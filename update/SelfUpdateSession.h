// The self-update's session, from the start-up's hand-over to the worker's end: the progress
// record's counting and stop flag, the update window and its bar, the worker on a thread of its
// own. The launcher window's handlers (StartSelfUpdate, OnTimer, OnSelfUpdateEnd) are thin entry
// points over it; the session reports its end only through the callback given to StartWorker.
//
// Order of a start: Begin (counting on, stop cleared, the window shown on top with its bar at 0
// of 100), the caller's progress timer, StartWorker. Threads: every call on the UI thread; the
// end callback runs on the worker thread, once, so it must only post.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/WorkerThread.h"
#include "update/SelfUpdateDlg.h"
#include "update/SelfUpdateWorker.h"

class CSelfUpdateSession {
  public:
    // `window` is created from the template `templateId` over `owner`; its bar is the control
    // `progressControl`. The window stays its creator's: it must outlive the session's use of it
    // (ShowProgress), and Forget says when it no longer does.
    void Begin(CQMSteamLauncherSelfUpdateDlg* window, UINT templateId, int progressControl,
               CWnd* owner);
    void Forget() { m_window = nullptr; }
    // The worker's course (update/SelfUpdateWorker.h) against the patch server, held to what the
    // start-up's check accepted. False when no thread could be started; nothing runs then.
    bool StartWorker(const CString& patchBaseUrl, const UpdateTrust& trust,
                     std::function<void()> onEnd);
    // Moves the window's bar to the share of `totalBytes` that has arrived, or of the form the
    // worker fetches when it names one (DownloadProgress::nExpectedBytes).
    void ShowProgress(int totalBytes);
    // Whether a worker was started and has not yet ended.
    bool Running() const;
    // Raises the stop (a download still running ends as stopped) and waits for the worker,
    // servicing only the boxes it shows meanwhile. Nothing when no worker was started.
    void StopAndWait();

  private:
    CQMSteamLauncherSelfUpdateDlg* m_window = nullptr;
    int m_progressControl = 0;
    // Outlives the thread that runs it: the destructor of m_thread joins first.
    CSelfUpdateWorker m_worker;
    std::unique_ptr<CWorkerThread> m_thread;
};
