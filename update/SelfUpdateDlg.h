// CQMSteamLauncherSelfUpdateDlg: the small always-on-top window with a progress bar that the
// launcher shows while it replaces itself. The replacing itself is CSelfUpdateWorker's
// (update/SelfUpdateWorker.h); this window only shows, and tells its creator when the person
// closes it.
//
// Its creator hands it everything that belongs to the launcher: the dialog template, the icon,
// and the window and message to post on close. Threads: UI thread only.
#pragma once

#include <cstdint>

#include "platform/ui/Dialog.h"

class CQMSteamLauncherSelfUpdateDlg : public CDialog {
  public:
    CQMSteamLauncherSelfUpdateDlg(UINT templateId, HICON icon);
    ~CQMSteamLauncherSelfUpdateDlg() override;

    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnInitDialog() override;
    void OnClose();

    HICON m_hIcon;
    // Posted m_nEndMessage when the window is closed; set by the creator before Create.
    HWND m_hLauncherWnd = nullptr;
    UINT m_nEndMessage = 0;

  protected:
    DECLARE_MESSAGE_MAP()
};

// The progress bar's position: received bytes as a share of the expected total, 0 to 100; 0 when
// the total is 0.
int SelfUpdateProgressPosition(std::uint32_t received, int total);
