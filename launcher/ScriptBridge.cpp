// The game start, from the page's script call (a key) or from the account lookup (a user name
// and a one-time password). Keys, names and passwords are never logged.
#include "launcher/LauncherTexts.h"
#include "launcher/QMSteamLauncherDlg.h"
#include "platform/process/ShellExecute.h"
#include "platform/ui/MessageBox.h"
#include "util/FileUtil.h"
#include "util/Log.h"
#include "util/Milestones.h"

namespace {

constexpr wchar_t kKeyRouteFormat[] = L"/steam /SteamKey:%s";
constexpr wchar_t kAccountRouteFormat[] = L"/id:%s /pass:%s /steam";

// Starts QuillMire's QMLauncher.exe beside the launcher's own executable, in that folder, and
// waits until it runs. Each value becomes exactly one argument of the game launcher, so no key
// or password can add, split or quote arguments of its own.
bool StartGameLauncher(const CString& format, const std::vector<CString>& values) {
    CString folder;
    GetModuleFolder(folder);
    // The game reads its own path: it must be the system's form, "<folder>\\QuillMire\\..."
    // on Windows.
    CString gameFolder = JoinPath(folder, L"QuillMire");
    ShellExecuteRequest request;
    request.verb = L"open";
    request.file = JoinPath(gameFolder, L"QMLauncher.exe");
    request.arguments = FormatArguments(format, values);
    request.directory = gameFolder;
    ProcessHandle process;
    if (!ShellExecuteEx(request, &process)) return false;
    WaitForInputIdle(process, INFINITE);
    MarkMilestone(milestone::kGameLauncherStarted);
    return true;
}

}  // namespace

void CQMSteamLauncherDlg::ExecuteGameLauncher(LPCWSTR key) {
    WriteLog(L"execute game launcher start");
    CString copy = key ? CString(key) : CString();  // a C string: ends at the first NUL
    if (copy.IsEmpty()) {
        WriteLog(L"execute game launcher fail");
        AfxMessageBox(kAuthResultFailText, MB_ICONERROR);
        CloseDialog();
        return;
    }
    if (StartGameLauncher(kKeyRouteFormat, {copy})) CloseDialog();
}

void CQMSteamLauncherDlg::ExecuteGameLauncherWithAccount(CString userName, CString otp) {
    WriteLog(L"execute game launcher start");
    if (StartGameLauncher(kAccountRouteFormat, {userName, otp})) CloseDialog();
}
