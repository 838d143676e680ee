// The Steam session of the launcher window: the edition table, InitSteam and CloseDialog.
#include "LauncherSettings.h"
#include "launcher/LauncherTexts.h"
#include "launcher/QMSteamLauncherDlg.h"
#include "launcher/SteamInterfaces.h"
#include "platform/env/Env.h"
#include "platform/ui/MessageBox.h"
#include "util/Log.h"

namespace {

#define QM_NA_SITE QM_NA_WEB_SCHEME L"://" QM_NA_WEB_HOST
const wchar_t kNaGateUrl[] = QM_NA_SITE L"/member/steam/Gate?SteamSessionTicket=";
const wchar_t kNaMemberUrl[] = QM_NA_SITE L"/member/";
#define QM_EU_SITE QM_EU_WEB_SCHEME L"://" QM_EU_WEB_HOST
const wchar_t kEuGateUrl[] = QM_EU_SITE L"/en/Member/steamsignup/";
const wchar_t kEuLookupUrl[] =
    QM_EU_API_SCHEME L"://" QM_EU_API_HOST L":" QM_EU_API_PORT L"/api/steam?ticket=";
const wchar_t kNaFailText[] =
    L"End programs due to the web launcher connection fail.\nPlease "
    L"contact " QM_NA_SUPPORT_ADDRESS L" if error keep occurred.";
const wchar_t kEuFailText[] =
    L"End programs due to the web launcher connection fail.\nPlease contact \xC720\xB7FD "
    L"1:1\xBB38\xC758 "
    L"\xBA54\xC77C if error keep occurred.";
const wchar_t kThirdFailText[] =
    L"End programs due to the web launcher connection fail.\nPlease contact RU 1:1\xBB38\xC758 "
    L"\xBA54\xC77C if error keep occurred.";

// One row per application ID, all string literals, so the window can keep the bare pointers for
// its whole life. A null lookupUrl marks an edition without an account lookup.
struct Edition {
    uint32 appId;
    LPCWSTR gateUrl;
    LPCWSTR memberUrl;
    LPCWSTR lookupUrl;
    LPCWSTR failText;
};

const Edition kEditions[] = {
    {QM_APPID_NA, kNaGateUrl, kNaMemberUrl, nullptr, kNaFailText},
    {QM_APPID_EU, kEuGateUrl, kEuGateUrl, kEuLookupUrl, kEuFailText},
    {QM_APPID_THIRD, kNaGateUrl, kNaMemberUrl, nullptr, kThirdFailText},
};

// Room for the library's full path and the loader's message about it.
constexpr size_t kLibraryFaultChars = 400;

// Always returns false, so a failing step of InitSteam can report and leave in one statement. The
// suffix tells the steps apart: -1 no session, -2 no known edition, -3 no ticket.
bool SteamFail(const wchar_t* suffix) {
    AfxMessageBox(CString(kLaunchFromSteamText) + suffix, MB_ICONERROR);
    return false;
}

}  // namespace

bool CQMSteamLauncherDlg::InitSteam() {
    WriteLog(L"Steam Init start");
    OutputDebugStringW(L"Steam SDK Init start");
    CString fault;
    switch (SteamApiInit(&fault)) {
        case SteamApiInitResult::kOpen:
            break;
        case SteamApiInitResult::kLibraryUnusable:
            // To the player this is one more way of not having Steam; the log keeps which file
            // failed and how, for whoever installed it.
            // The loader's message quotes what the library file itself names.
            WriteLog(L"Steam library load fail : " + LogExcerpt(fault, kLibraryFaultChars));
            return SteamFail(L" (-1)");
        case SteamApiInitResult::kRefused:
            return SteamFail(L" (-1)");
    }
    m_bSteamSessionOpen = true;

    // Without the utilities interface the application ID cannot be had: the edition is unknown.
    ISteamUtils* utils = SteamUtils();
    uint32 appId = utils ? utils->GetAppID() : 0;
    const Edition* edition = nullptr;
    for (const Edition& e : kEditions)
        if (utils && e.appId == appId) edition = &e;
    if (!edition) {
        WriteLog(FormatString(L"GetAppID fail : %d", static_cast<int>(appId)));
        return SteamFail(L" (-2)");
    }
    m_pszGateUrl = edition->gateUrl;
    m_pszMemberUrl = edition->memberUrl;
    m_pszGateFailText = edition->failText;
    if (edition->lookupUrl) m_pszLookupUrl = edition->lookupUrl;
    OutputDebugStringW(L"Steam SDK Init end");

    BYTE ticket[1024] = {};
    uint32 length = 0;
    OutputDebugStringW(L"GetAuthSessionTicket start");
    // Without the user interface there is no ticket: the same failure as an invalid one.
    ISteamUser* user = SteamUser();
    m_hAuthTicket = user ? user->GetAuthSessionTicket(ticket, sizeof ticket, &length) : 0;
    if (m_hAuthTicket == 0 || length == 0) {
        WriteLog(L"get steam ticket fail ticket Invalid");
        return SteamFail(L" (-3)");
    }
    OutputDebugStringW(L"GetAuthSessionTicket end");
    for (uint32 i = 0; i < length && i < sizeof ticket; ++i)
        m_strTicketHex.AppendFormat(L"%02x", ticket[i]);
    OutputDebugStringW(L"make ByteConvertString");
    WriteLog(L"Steam Init success");
    return true;
}

// The ticket goes first, since SteamUser() gives null once the session's pipe is gone. Zeroing the
// handle keeps a repeated call from cancelling twice. The dialog ends with IDCANCEL even after a
// successful game start, so its result does not tell success from failure.
void CQMSteamLauncherDlg::CloseDialog() {
    WriteLog(L"CloseDialog");
    if (m_hAuthTicket != 0) {
        if (ISteamUser* user = SteamUser()) user->CancelAuthTicket(m_hAuthTicket);
        m_hAuthTicket = 0;
    }
    SteamApiShutdown();
    m_bSteamSessionOpen = false;
    EndDialog(IDCANCEL);
}
