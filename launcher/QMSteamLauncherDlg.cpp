#include "launcher/QMSteamLauncherDlg.h"

#include <optional>
#include <string>
#include <utility>

#include "LauncherCertificate.h"
#include "LauncherSettings.h"
#include "launcher/CrashGuard.h"
#include "launcher/LauncherTexts.h"
#include "launcher/SteamInterfaces.h"
#include "platform/env/Env.h"
#include "platform/ui/App.h"
#include "platform/ui/AppIcon.h"
#include "platform/ui/MessageBox.h"
#include "res/Resources.h"
#include "update/HttpDownload.h"
#include "update/LauncherSwap.h"
#include "update/Probation.h"
#include "update/SelfUpdateDlg.h"
#include "update/UpdateCheck.h"
#include "util/FileUtil.h"
#include "util/Log.h"

namespace {

constexpr wchar_t kRestartMarker[] = L"QMSteamLauncher.exe";
constexpr wchar_t kSteamParentName[] = L"Steam.exe";
constexpr int kLauncherWidth = 468;
constexpr int kLauncherHeight = 558;
// The top strip of the page stands in for the caption the borderless window lacks.
constexpr LONG kDragBandHeight = 36;

}  // namespace

void CQMSteamLauncherDlg::TrustPinnedCertificates() {
    if (!m_pBrowserApp) return;
    const std::pair<const char*, CString> pins[] = {{kNaWebPinnedCertPem, QM_NA_WEB_HOST},
                                                    {kEuWebPinnedCertPem, QM_EU_WEB_HOST}};
    for (const auto& [pem, site] : pins) {
        if (pem[0] == '\0') continue;
        CString host = site;
        size_t colon = host.find(L':');
        if (colon != CString::npos) host.resize(colon);
        m_pBrowserApp->TrustCertificateForHost(pem, host);
    }
}

HICON LauncherIcon() {
    const ResourceData* data = FindResource(L"ICON", IDR_MAINFRAME);
    return LoadAppIcon(IDR_MAINFRAME, data ? data->data : nullptr, data ? data->size : 0);
}

void EnsureLauncherDialogTemplates() {
    static const bool done = [] {
        for (int id : {IDD_QMSTEAMLAUNCHER_DIALOG, IDD_QMSTEAMLAUNCHER_SELFUPDATE}) {
            const DialogResourceTemplate* res = FindDialogTemplate(id);
            if (!res) continue;
            PixelSize size = DialogSizeInPixels(*res);
            DialogTemplate t;
            t.caption = res->caption;
            t.width = size.width;
            t.height = size.height;
            t.decorated = res->hasCaption;
            t.resizable = false;
            for (size_t i = 0; i < res->controlCount; ++i) {
                PixelRect r = ControlRectInPixels(*res, res->controls[i]);
                DialogControlTemplate control;
                control.id = res->controls[i].id;
                control.rect = RECT{r.x, r.y, r.x + r.width, r.y + r.height};
                t.controls.push_back(control);
            }
            RegisterDialogTemplate(static_cast<UINT>(id), t);
        }
        return true;
    }();
    (void)done;
}

CString PatchServerBaseUrl() {
    return CString(L"http://") + QM_PATCH_HOST + L"/Game/QuillMire/Launcher/";
}

BEGIN_MESSAGE_MAP(CQMSteamLauncherDlg, CDHtmlDialog)
ON_WM_SHOWWINDOW()
ON_WM_SYSCOMMAND()
ON_WM_TIMER()
ON_MESSAGE(WM_SELF_UPDATE_END, OnSelfUpdateEnd)
END_MESSAGE_MAP()

BEGIN_DISPATCH_MAP(CQMSteamLauncherDlg, CDHtmlDialog)
DISP_FUNCTION(CQMSteamLauncherDlg, "LauncherHidden", LauncherHidden, VT_EMPTY, VTS_NONE)
DISP_FUNCTION(CQMSteamLauncherDlg, "LauncherClose", LauncherClose, VT_EMPTY, VTS_NONE)
DISP_FUNCTION(CQMSteamLauncherDlg, "ExecuteGameLauncher", ExecuteGameLauncher, VT_EMPTY, VTS_BSTR)
END_DISPATCH_MAP()

CQMSteamLauncherDlg::CQMSteamLauncherDlg()
    : CDHtmlDialog(IDD_QMSTEAMLAUNCHER_DIALOG, IDR_HTML_WAITING_PAGE, nullptr),
      m_pszLookupUrl(nullptr),
      m_pszGateUrl(nullptr),
      m_pszMemberUrl(nullptr),
      m_pszGateFailText(nullptr),
      m_strTicketHex(L"") {
    EnsureLauncherDialogTemplates();
    m_hIcon = LauncherIcon();
    m_hAuthTicket = 0;
    InstallLauncherCrashFilter(this);

    m_nUpdateTotalBytes = 0;
    m_bTimerStartLogged = false;
    m_pSelfUpdateDlg = new CQMSteamLauncherSelfUpdateDlg(IDD_QMSTEAMLAUNCHER_SELFUPDATE, m_hIcon);
    g_downloadProgress.bCounting.store(false, std::memory_order_relaxed);
    m_bSelfUpdate = false;
}

CQMSteamLauncherDlg::~CQMSteamLauncherDlg() {
    // DestroyWindow deletes the update window object; a window that was never created never
    // got there, and its object would leak.
    delete m_pSelfUpdateDlg;
    m_pSelfUpdateDlg = nullptr;
    m_strTicketHex.Empty();
    // A window never destroyed (its creation failed) may still have counted refusals.
    EndRefusedCallCount();
    ForgetLauncherWindow(this);
}

BOOL CQMSteamLauncherDlg::DestroyWindow() {
    // The worker posts to this window and works on its members: a window that ends by any other
    // way than the update's own end (which waits for it) must wait for the worker first.
    if (m_updateSession.Running()) m_updateSession.StopAndWait();
    m_updateSession.Forget();
    delete m_pSelfUpdateDlg;
    m_pSelfUpdateDlg = nullptr;
    // The browser goes with the window: no refusal can come after this.
    BOOL destroyed = CDHtmlDialog::DestroyWindow();
    EndRefusedCallCount();
    return destroyed;
}

namespace {
constexpr size_t kRefusedCallLineChars = 160;
}  // namespace

// The browser refused a page's script call: the log keeps the line for support. Any frame of a
// page can call in a loop, and a page can reload itself at will, so the window gets a few lines
// in all and then only a count, written no more than once a second.
void CQMSteamLauncherDlg::OnScriptCallRefused(const CString& line) {
    DWORD now = Env::Current()->GetTickCount();
    if (m_nRefusedCallsLogged < kRefusedCallLinesPerWindow) {
        ++m_nRefusedCallsLogged;
        m_dwRefusedCallCountTick = now;
        // The origin is the page's: the line gets room for a long one, but no more.
        WriteLog(LogExcerpt(line, kRefusedCallLineChars));
        return;
    }
    ++m_nRefusedCallsUnlogged;
    // Unsigned distance: a timer that wraps still lets the next count through.
    if (now - m_dwRefusedCallCountTick >= kRefusedCallCountIntervalMs) EndRefusedCallCount();
}

void CQMSteamLauncherDlg::EndRefusedCallCount() {
    if (m_nRefusedCallsUnlogged == 0) return;
    CString text;
    text.Format(L"... %llu more refused script calls not logged", m_nRefusedCallsUnlogged);
    WriteLog(text);
    m_nRefusedCallsUnlogged = 0;
    m_dwRefusedCallCountTick = Env::Current()->GetTickCount();
}

BOOL CQMSteamLauncherDlg::OnInitDialog() {
    CDHtmlDialog::OnInitDialog();
    TrustPinnedCertificates();
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    const CString commandLine = AfxGetApp() ? AfxGetApp()->m_lpCmdLine : L"";
    // Started by the self-update from its side name, to prove that it starts here before it
    // takes the executable's name (update/Probation.h).
    const std::optional<std::string> probation = ProbationNonceOf(commandLine);

    // The old image's second name lies beside the running executable, wherever the start is
    // made from; a left-over second name of this very image goes as a name (DeleteFileWithRetry).
    // On probation the old image still holds the executable's name and is running its hand-over:
    // nothing of it is touched (the next start removes what the swap leaves).
    if (!probation) {
        const CString usedFile = InstallPath(kLauncherTmpName);
        if (!DeleteFileWithRetry(usedFile)) {
            KillProcess(L"QMSteamLauncher.exe");
            if (!DeleteFileWithRetry(usedFile)) {
                WriteLog(L"Remove used file fail - 1");
                AfxMessageBox(L"Failed to remove used file", MB_ICONERROR);
                KeepLocalPageClosable();
                return FALSE;
            }
        }
    }
    // An update that was stopped leaves its downloads under their side names, never in the
    // executable's place; they are of no use to this run. On probation the side file is this
    // launcher's own image.
    RemoveUpdateLeftovers(probation.has_value());

    // The self-update restarts the launcher it installed with the marker among its arguments.
    const bool restarted = commandLine.Find(kRestartMarker) >= 0 || probation;
    UpdateCheckResult check = CheckForUpdate(PatchServerBaseUrl(), restarted);
    if (probation) {
        // The check has answered, whatever it said: this image starts on this machine. Nothing
        // the predecessor must know follows; a proof that cannot be written is a start that did
        // not prove itself in time.
        // Checked as a restart, it starts no update of its own that would race the swap.
        if (WriteStartProof(*probation))
            WriteLog(L"Proved this launcher's start to its predecessor");
    }
    if (check.answer == UpdateCheckResult::Answer::kFailed) {
        CString text;
        text.Format(L"%s%d%s", L"Failed to download QMSteamLauncher.cfg - (", check.code, L")");
        WriteLog(text);
        AfxMessageBox(text, MB_ICONERROR);
        KeepLocalPageClosable();
        return FALSE;
    }

    if (check.answer == UpdateCheckResult::Answer::kUpdate) {
        m_nUpdateTotalBytes = check.totalBytes;
        m_updateTrust = check.trust;
        WINDOWPLACEMENT placement;
        GetWindowPlacement(&placement);
        placement.showCmd = SW_HIDE;
        SetWindowPlacement(&placement);
        StartSelfUpdate();
        m_bSelfUpdate = true;
        return FALSE;
    }

    if (!restarted) {
        if (!IsParentProcess(kSteamParentName)) {
            WriteLog(L"Steam Init fail - 1");
            AfxMessageBox(kLaunchFromSteamText, MB_ICONERROR);
            CloseDialog();
            return FALSE;
        }
    }
    OutputDebugStringW(L"Parent ProcessName check");
    MoveWindow(0, 0, kLauncherWidth, kLauncherHeight, TRUE);
    CenterWindow();
    EnableAutomation();
    SetExternalDispatch(true);

    if (InitSteam()) return TRUE;
    WriteLog(L"Steam Init fail - 2");
    CloseDialog();
    return FALSE;
}

// After a start-up failure that leaves the window open, the borderless window shows the local
// page with no session. Its own close and hide buttons are then the user's way out, so the page
// gets its script methods (only the program's own res: page may call them: no site is known).
void CQMSteamLauncherDlg::KeepLocalPageClosable() {
    EnableAutomation();
    SetExternalDispatch(true);
}

BOOL CQMSteamLauncherDlg::PreTranslateMessage(MSG* msg) {
    switch (msg->message) {
        case WM_KEYDOWN:
            if (msg->wParam == VK_F12) return TRUE;
            if (msg->wParam == VK_APPS) {
                AfxMessageBox(L"Not able to use keyboard 'MENU KEY'", MB_ICONINFORMATION);
                return TRUE;
            }
            break;
        case WM_SYSKEYDOWN:
            if (msg->wParam != VK_F4) return TRUE;
            break;
        case WM_LBUTTONDOWN: {
            RECT rect;
            GetWindowRect(&rect);
            // The band spans the window's whole width: a window pushed partly off the left of
            // the screen can still be dragged from anywhere along its top strip.
            if (msg->pt.y - rect.top <= kDragBandHeight && msg->pt.x >= rect.left &&
                msg->pt.x < rect.right) {
                PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(msg->pt.x, msg->pt.y));
                return FALSE;
            }
            break;
        }
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
            return TRUE;
        default:
            break;
    }
    return CDHtmlDialog::PreTranslateMessage(msg);
}

std::vector<CString> CQMSteamLauncherDlg::GetAllowedScriptOrigins() const {
    std::vector<CString> origins;
    for (LPCWSTR url : {m_pszGateUrl, m_pszMemberUrl})
        if (url) origins.emplace_back(url);
    return origins;
}
