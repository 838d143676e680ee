#include "update/SelfUpdateDlg.h"

#include <cstring>

#include "launcher/QMSteamLauncherDlg.h"
#include "platform/env/Env.h"
#include "platform/process/ShellExecute.h"
#include "platform/text/Ansi.h"
#include "platform/ui/App.h"
#include "platform/ui/MessageBox.h"
#include "update/HttpDownload.h"
#include "update/MD5Checksum.h"
#include "util/FileUtil.h"
#include "util/Log.h"

namespace {

constexpr wchar_t kLauncherExe[] = L"QMSteamLauncher.exe";
constexpr wchar_t kLauncherTmp[] = L"QMSteamLauncher.tmp";
constexpr wchar_t kDigestName[] = L"QMSteamLauncher.exe.MD5";

void RestoreOldLauncher() {
    DeleteFileWithRetry(kLauncherExe);
    RenameFileIfExists(kLauncherTmp, kLauncherExe);
}

void Report(const CString& text) {
    WriteLog(text);
    MessageBoxW(nullptr, text, nullptr, MB_ICONERROR);
}

// The new executable must be runnable before it is started: it gets the permission bits of the
// executable it replaces (the running image, moved aside to the .tmp name).
void MakeRunnableLike(LPCWSTR path, LPCWSTR model) {
    Env::Current()->CopyPermissions(model, path);
}

}  // namespace

BEGIN_MESSAGE_MAP(CQMSteamLauncherSelfUpdateDlg, CDialog)
ON_WM_CLOSE()
END_MESSAGE_MAP()

CQMSteamLauncherSelfUpdateDlg::CQMSteamLauncherSelfUpdateDlg()
    : CDialog(IDD_QMSTEAMLAUNCHER_SELFUPDATE, nullptr) {
    EnsureLauncherDialogTemplates();
    m_hIcon = LauncherIcon();
}

CQMSteamLauncherSelfUpdateDlg::~CQMSteamLauncherSelfUpdateDlg() = default;

BOOL CQMSteamLauncherSelfUpdateDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    return TRUE;
}

BOOL CQMSteamLauncherSelfUpdateDlg::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) return TRUE;
    if (msg->wParam == VK_RETURN) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

void CQMSteamLauncherSelfUpdateDlg::OnClose() {
    ::PostMessage(m_hLauncherWnd, WM_SELF_UPDATE_END, 0, 0);
    CDialog::OnClose();
}

unsigned SelfUpdateThreadProc(void* param) {
    static_cast<CQMSteamLauncherSelfUpdateDlg*>(param)->RunUpdate();
    return 1;
}

void CQMSteamLauncherSelfUpdateDlg::RunUpdate() {
    const CString base = PatchServerBaseUrl();
    CFile launcherFile;
    OpenDownloadTarget(launcherFile, L"./QMSteamLauncher.exe");
    int r = DownloadUrlToFile(launcherFile, base + kLauncherExe);
    launcherFile.Abort();
    if (r == DL_STOPPED) {
        WriteLog(L"Terminate to download iQMSteamLauncher.exe, Restore Launcher file");
        RestoreOldLauncher();
        return;
    }

    bool verified = false;
    CString message;
    if (r != DL_OK) {
        message.Format(L"%s%d%s", L"Failed to download QMSteamLauncher.exe - (", r, L")");
    } else {
        CFile digestFile;
        OpenDownloadTarget(digestFile, L"./QMSteamLauncher.exe.MD5");
        int r2 = DownloadUrlToFile(digestFile, base + kDigestName);
        digestFile.Abort();
        if (r2 != DL_OK)
            Report(FormatString(L"%s%d%s", L"Failed to download QMSteamLauncher.exe.MD5 - (", r2,
                                L")"));
        m_strLocalLauncherPath = CString(L"./") + kLauncherExe;
        m_strLocalDigestPath = CString(L"./") + kDigestName;
        verified = VerifyDownloadedLauncher();
        if (!verified) message = L"Failed to check MD5 value of QMSteamLauncher.exe";
    }
    if (!verified) Report(message);
    DeleteFileWithRetry(L"./QMSteamLauncher.exe.MD5");

    if (!verified) {
        WriteLog(L"Failed to download Launcher file, Restore Launcher file");
        RestoreOldLauncher();
        ::PostMessage(m_hLauncherWnd, WM_SELF_UPDATE_END, 0, 0);
        return;
    }

    CWinApp* app = AfxGetApp();
    CString parameters = CString(app ? app->m_lpCmdLine : L"") + kLauncherExe;
    MakeRunnableLike(kLauncherExe, kLauncherTmp);
    ShellExecuteRequest request;
    request.verb = L"open";
    request.file = CString(L"./") + kLauncherExe;
    request.arguments = CommandLineToArgv(parameters);
    ProcessHandle process;
    if (ShellExecuteEx(request, &process)) {
        WaitForInputIdle(process, INFINITE);
        ::PostMessage(m_hLauncherWnd, WM_SELF_UPDATE_END, 0, 0);
    } else {
        WriteLog(L"Failed to start the downloaded Launcher file, Restore Launcher file");
        RestoreOldLauncher();
        MessageBoxW(nullptr, L"Failed to run QMSteamLauncher.exe", nullptr, MB_ICONERROR);
        ::PostMessage(m_hLauncherWnd, WM_SELF_UPDATE_END, 0, 0);
    }
}

bool CQMSteamLauncherSelfUpdateDlg::VerifyDownloadedLauncher() {
    CFile file;
    CFileException error;
    if (!file.Open(m_strLocalDigestPath, CFile::modeRead, &error)) return false;
    char buffer[100] = {};
    try {
        file.Read(buffer, sizeof buffer);
    } catch (CFileException* e) {
        delete e;
    }
    file.Abort();
    DeleteFileWithRetry(m_strLocalDigestPath);
    CString expected = AnsiToWide(std::string(buffer, strnlen(buffer, sizeof buffer)));
    CString actual;
    try {
        actual = CMD5Checksum::DigestOfFile(m_strLocalLauncherPath);
    } catch (CFileException* e) {
        delete e;
        return false;
    }
    return expected == actual;
}

int SelfUpdateProgressPosition(std::uint32_t received, int total) {
    if (total == 0) return 0;
    double position = static_cast<double>(received) / total * 100.0;
    if (!(position > 0)) return 0;  // a negative total, and NaN, clamp to the bottom
    if (position >= 100) return 100;
    return static_cast<int>(position);
}
