#include "app/QMSteamLauncherApp.h"

#include "launcher/QMSteamLauncherDlg.h"

CQMSteamLauncherApp theApp;

BOOL CQMSteamLauncherApp::InitInstance() {
    CWinApp::InitInstance();
    // Set as the design has it; no setting is ever stored under it.
    SetRegistryKey(
        L"\xB85C\xCEEC \xC751\xC6A9 \xD504\xB85C\xADF8\xB7A8 \xB9C8\xBC95\xC0AC\xC5D0\xC11C "
        L"\xC0DD\xC131\xB41C \xC751\xC6A9 \xD504\xB85C\xADF8\xB7A8");
    CQMSteamLauncherDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}
