// CQMSteamLauncherDlg: the launcher window. It decides at start-up whether the launcher updates
// itself or signs the player in, holds the Steam session and the edition's addresses, shows the
// local waiting page and the web gate in its browser, answers the pages' script calls and starts
// the game's launcher.
//
// The class is one window, but its concerns live in one source file each:
//   QMSteamLauncherDlg.cpp  construction, maps, start-up sequence, input filter
//   SteamSession.cpp        InitSteam, CloseDialog, the edition table
//   WebGate.cpp             navigation, page check, close prompt, minimise
//   ScriptBridge.cpp        the script methods and the game start
//   GateStart.cpp           the decision taken when the window is first shown
//   SelfUpdate.cpp          the self-update's handlers on this window
//
// Threads: everything runs on the UI thread, except that the crash guard may read and clear
// m_hAuthTicket on whatever thread faults.
#pragma once

#include <memory>

#include "launcher/AccountLookup.h"
#include "launcher/CrashGuard.h"
#include "platform/htmldialog/HtmlDialog.h"
#include "platform/steam/steam_api.h"
#include "platform/ui/WorkerThread.h"
#include "res/DialogTemplates.h"
#include "res/Resources.h"
#include "update/SelfUpdateSession.h"

class CQMSteamLauncherSelfUpdateDlg;

constexpr UINT WM_SELF_UPDATE_END = WM_USER + 1;
constexpr UINT_PTR TIMER_EVENT_QMLAUNCHER_UPDATE = 120;

// The patch server's base address; a file's address is this followed by its name.
CString PatchServerBaseUrl();

// The dialog templates of the launcher's windows, registered with the window layer once.
void EnsureLauncherDialogTemplates();
// Icon 128, the launcher's window icon.
HICON LauncherIcon();

class CQMSteamLauncherDlg : public CDHtmlDialog {
  public:
    CQMSteamLauncherDlg();
    ~CQMSteamLauncherDlg() override;

    BOOL DestroyWindow() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    void OnDocumentComplete(BrowserFrame* frame, LPCWSTR url) override;
    BOOL IsExternalDispatchSafe() override { return TRUE; }
    void OnScriptCallRefused(const CString& line) override;

    // Steam session and gate address.
    bool InitSteam();
    void CloseDialog();

    // Web gate page and window behaviour.
    void NavigateUrl(CString url);
    bool IsGamePage(BrowserFrame* frame);

    // Script methods (the dispatch map) and the game start.
    void LauncherHidden();
    void LauncherClose();
    void ExecuteGameLauncher(LPCWSTR key);
    void ExecuteGameLauncherWithAccount(CString userName, CString otp);

    // Self-update.
    void StartSelfUpdate();

    // Message handlers.
    void OnShowWindow(BOOL show, UINT status);
    void OnSysCommand(UINT id, LPARAM lParam);
    void OnTimer(UINT_PTR id);
    LRESULT OnSelfUpdateEnd(WPARAM wParam, LPARAM lParam);

    // Refused script calls over the window's whole life: the first few are logged line by line,
    // the rest only counted, the count logged at most once a second while refusals go on and
    // once more when the window ends. No navigation starts a new budget: a page that reloads
    // itself would otherwise get its lines again with every load.
    static constexpr int kRefusedCallLinesPerWindow = 8;
    static constexpr DWORD kRefusedCallCountIntervalMs = 1000;

  protected:
    std::vector<CString> GetAllowedScriptOrigins() const override;

  private:
    // The two free functions of the launcher's design that work on the window's state: the
    // account lookup builds its request from the edition's address and the ticket, and the
    // crash guard releases the ticket. Tests seed and read the state through their peer.
    friend bool GetUserInfo(CQMSteamLauncherDlg* dlg, CString& steamId, CString& userName,
                            CString& otp);
    friend LONG WINAPI LauncherCrashFilter(EXCEPTION_POINTERS* exceptionInfo);
    friend struct LauncherWindowPeer;

    // Certificates the build pins for the edition's sites (the demo world's self-signed one).
    void TrustPinnedCertificates();
    void KeepLocalPageClosable();
    // Logs how many refused calls went unlogged since the last count, if any.
    void EndRefusedCallCount();

    HICON m_hIcon;
    HAuthTicket m_hAuthTicket;
    LPCWSTR m_pszLookupUrl;
    LPCWSTR m_pszGateUrl;
    LPCWSTR m_pszMemberUrl;
    LPCWSTR m_pszGateFailText;
    CString m_strTicketHex;

    int m_nUpdateTotalBytes;
    CQMSteamLauncherSelfUpdateDlg* m_pSelfUpdateDlg;
    // The update's session (worker thread, window, progress); what the start-up's check found
    // the new executable must match. DestroyWindow waits for a worker still running.
    CSelfUpdateSession m_updateSession;
    UpdateTrust m_updateTrust;
    bool m_bTimerStartLogged;
    bool m_bSelfUpdate;

    // Whether SteamAPI_Init succeeded and CloseDialog has not run since: the show handler asks
    // Steam nothing without an open session.
    bool m_bSteamSessionOpen = false;

    // Refused script calls of the window's life (counted against kRefusedCallLinesPerWindow),
    // and when the last count line was written (or the last full line, before any).
    int m_nRefusedCallsLogged = 0;
    unsigned long long m_nRefusedCallsUnlogged = 0;
    DWORD m_dwRefusedCallCountTick = 0;

    DECLARE_MESSAGE_MAP()
    DECLARE_DISPATCH_MAP()
};
