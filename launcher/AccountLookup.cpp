/*
 * Turns the window's ticket into a game account, or into the part of one that the reply gave.
 * GetUserInfo appends the ticket to the lookup address, HttpGetText fetches the body as text, and
 * DecideLookup sorts transfer code and text into one result. On false, OnShowWindow uses only the
 * Steam ID, which it appends to the gate address.
 */
#include "launcher/AccountLookup.h"

#include <string>

#include "LauncherCertificate.h"
#include "launcher/LauncherTexts.h"
#include "launcher/LookupReply.h"
#include "launcher/QMSteamLauncherDlg.h"
#include "launcher/SteamInterfaces.h"
#include "platform/env/Env.h"
#include "platform/text/Ansi.h"
#include "platform/ui/MessageBox.h"

namespace {

// The body as text up to its first NUL byte, as the conversion of the reply reads it.
CString BodyToText(const std::string& body) {
    // Without a NUL, find gives npos and substr keeps the whole body; "ab\0cd" becomes "ab".
    return AnsiToWide(body.substr(0, body.find('\0')));
}

}  // namespace

int HttpGetText(CString url, CString& text) {
    return HttpGetText(url, text, LookupPeerPin{kEuApiPinnedCertPem, kEuApiPinnedPublicKey});
}

int HttpGetText(CString url, CString& text, const LookupPeerPin& pin) {
    BoundedGetRequest request;
    request.url = WideToAnsi(url);
    // The person waits on the local page meanwhile: five seconds, then the failure box.
    request.timeoutSeconds = 5;
    request.maxBytes = kLookupReplyMaxBytes;
    request.certPem = pin.certPem;
    request.publicKey = pin.publicKey;
    std::string body;
    int result = inet::HttpGetBounded(request, body);
    // No handle, no transfer: the output stays as it was.
    if (result == kLookupNoHandle) return result;
    text = BodyToText(body);
    return result;
}

bool GetUserInfo(CQMSteamLauncherDlg* dlg, CString& steamId, CString& userName, CString& otp) {
    OutputDebugStringW(L"GetUserInfo Info start");
    CString url = CString(dlg->m_pszLookupUrl) + dlg->m_strTicketHex;
    CString text;
    // DecideLookup takes text by reference, so it sees what HttpGetText stored whichever argument
    // is evaluated first; a by-value parameter could be copied while still empty.
    LookupReply reply = DecideLookup(HttpGetText(url, text), text);
    switch (reply.result) {
        case LookupReplyResult::TransferFailed:
        case LookupReplyResult::NotJson:
            if (reply.result == LookupReplyResult::NotJson)
                OutputDebugStringW(L"GetUserInfo json parsing err");
            AfxMessageBox(kAuthResultFailText, MB_ICONERROR);
            dlg->CloseDialog();
            return false;
        // The ID comes from the local Steam session instead; without a user interface it is the
        // text "0", not an empty string.
        case LookupReplyResult::NoSteamId: {
            ISteamUser* user = SteamUser();
            unsigned long long own = user ? user->GetSteamID().ConvertToUint64() : 0;
            steamId.Format(L"%llu", own);
            return false;
        }
        case LookupReplyResult::NoUserName:
            steamId = reply.steamId;
            return false;
        // otp stays unset, and the false result keeps the caller from starting the game.
        case LookupReplyResult::NoOtp:
            steamId = reply.steamId;
            userName = reply.userName;
            return false;
        case LookupReplyResult::Account:
            break;
    }
    steamId = reply.steamId;
    userName = reply.userName;
    otp = reply.otp;
    OutputDebugStringW(L"GetUserInfo Info sucess");
    return true;
}
