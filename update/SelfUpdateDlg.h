// CQMSteamLauncherSelfUpdateDlg: the small always-on-top window with a progress bar that the
// launcher shows while it replaces itself, and the worker that does the replacing: download the
// new executable and its MD5 descriptor, verify, start the new launcher, or put the old
// executable back.
//
// Threads: the window's handlers run on the UI thread; RunUpdate and VerifyDownloadedLauncher on
// the one worker thread. The worker reaches the UI thread only by posting WM_SELF_UPDATE_END to
// m_hLauncherWnd, and its message boxes have no owner, so it never needs the UI thread to be
// free (the UI thread waits for it in OnSelfUpdateEnd).
#pragma once

#include <cstdint>

#include "platform/ui/Dialog.h"
#include "res/DialogTemplates.h"

class CQMSteamLauncherSelfUpdateDlg : public CDialog {
  public:
    CQMSteamLauncherSelfUpdateDlg();
    ~CQMSteamLauncherSelfUpdateDlg() override;

    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnInitDialog() override;
    void OnClose();

    void RunUpdate();
    bool VerifyDownloadedLauncher();

    HICON m_hIcon;
    CString m_strLocalLauncherPath;
    CString m_strLocalDigestPath;
    HWND m_hLauncherWnd = nullptr;
    // The patch server's base address; the creator sets it before the worker starts.
    CString m_strPatchBaseUrl;

  protected:
    DECLARE_MESSAGE_MAP()
};

unsigned SelfUpdateThreadProc(void* param);

// The progress bar's position: received bytes as a share of the expected total, 0 to 100; 0 when
// the total is 0.
int SelfUpdateProgressPosition(std::uint32_t received, int total);
