#include "app/QMSteamLauncherApp.h"

#include "launcher/QMSteamLauncherDlg.h"
#include "platform/browser/DocumentMode.h"
#include "platform/env/Env.h"
#include "util/FileUtil.h"

namespace {

// The browser control shows the gate's pages in its newest mode, whatever they declare; asked
// for before the window makes the control. A refusal leaves the control's own choice: nothing
// to tell the user.
void AskForNewestDocumentMode() {
    CString path;
    GetModulePath(path);
    const size_t cut = path.find_last_of(kPathSeparators);
    RequestNewestDocumentMode(cut == CString::npos ? path : path.substr(cut + 1));
}

}  // namespace

CQMSteamLauncherApp theApp;

BOOL CQMSteamLauncherApp::InitInstance() {
    CWinApp::InitInstance();
    // Set as the design has it; no setting is ever stored under it.
    SetRegistryKey(
        L"\xB85C\xCEEC \xC751\xC6A9 \xD504\xB85C\xADF8\xB7A8 \xB9C8\xBC95\xC0AC\xC5D0\xC11C "
        L"\xC0DD\xC131\xB41C \xC751\xC6A9 \xD504\xB85C\xADF8\xB7A8");
    AskForNewestDocumentMode();
    CQMSteamLauncherDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}
