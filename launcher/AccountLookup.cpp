#include "launcher/AccountLookup.h"

#include <curl/curl.h>

#include <cstring>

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
    return AnsiToWide(body.substr(0, body.find('\0')));
}

// The secrets travel both ways, so over https the peer is checked, and it is checked against
// the pinned certificate alone when there is one (the system's store would let any public
// authority answer for the service). A chain to the pinned certificate is not enough: a pinned
// certificate that can sign would vouch for any leaf it signed, so the peer's own public key must
// be the pinned one too. A redirect may not fall back to plain text.
void SetPeerChecks(CURL* curl, const std::string& address, const LookupPeerPin& pin) {
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    bool tls = address.rfind("https://", 0) == 0;
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, tls ? "https" : "http,https");
    if (pin.publicKey && pin.publicKey[0] != '\0')
        curl_easy_setopt(curl, CURLOPT_PINNEDPUBLICKEY, pin.publicKey);
    if (!pin.certPem || pin.certPem[0] == '\0') return;
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_blob pinned{const_cast<char*>(pin.certPem), std::strlen(pin.certPem), CURL_BLOB_COPY};
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &pinned);
    // Schannel (Windows) asks every certificate of the chain for its revocation status, and a
    // pinned certificate of the publisher's own making names no list to ask: a status nobody can
    // give is no refusal, a revoked one still is. OpenSSL checks no revocation here.
    curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
}

}  // namespace

size_t ReceiveBodyCallback(char* data, size_t size, size_t count, void* buffer) {
    if (!buffer) return 0;
    auto* body = static_cast<ReplyBuffer*>(buffer);
    size_t total = size * count;
    // No lookup reply is this long: whatever comes is not one, and reading on would only let
    // the server fill memory and hold the window.
    if (total > kLookupReplyMaxBytes - body->received) return 0;
    body->received += total;
    size_t keep = 0;
    while (keep < total && data[keep] != '\0') ++keep;
    body->bytes.append(data, keep);
    return total;
}

int HttpGetText(CString url, CString& text) {
    return HttpGetText(url, text, LookupPeerPin{kEuApiPinnedCertPem, kEuApiPinnedPublicKey});
}

int HttpGetText(CString url, CString& text, const LookupPeerPin& pin) {
    std::string address = WideToAnsi(url);
    CURL* curl = curl_easy_init();
    if (!curl) return kLookupNoHandle;
    ReplyBuffer body;
    // Taken whole up front, so the write callback never allocates inside libcurl.
    body.bytes.reserve(kLookupReplyMaxBytes);
    // The person waits on the local page meanwhile: five seconds, then the failure box.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 5L);
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ReceiveBodyCallback);
    SetPeerChecks(curl, address, pin);
    CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    text = BodyToText(body.bytes);
    return static_cast<int>(result);
}

bool GetUserInfo(CQMSteamLauncherDlg* dlg, CString& steamId, CString& userName, CString& otp) {
    OutputDebugStringW(L"GetUserInfo Info start");
    CString url = CString(dlg->m_pszLookupUrl) + dlg->m_strTicketHex;
    CString text;
    if (HttpGetText(url, text) != 0) {
        AfxMessageBox(kAuthResultFailText, MB_ICONERROR);
        dlg->CloseDialog();
        return false;
    }
    LookupReply reply = ReadLookupReply(WideToAnsi(text));
    if (reply.result == LookupReplyResult::NotJson) {
        OutputDebugStringW(L"GetUserInfo json parsing err");
        AfxMessageBox(kAuthResultFailText, MB_ICONERROR);
        dlg->CloseDialog();
        return false;
    }
    steamId = reply.steamId;
    if (reply.result == LookupReplyResult::NoSteamId) {
        ISteamUser* user = SteamUser();
        unsigned long long own = user ? user->GetSteamID().ConvertToUint64() : 0;
        steamId.Format(L"%llu", own);
        return false;
    }
    userName = reply.userName;
    if (reply.result == LookupReplyResult::NoUserName) return false;
    otp = reply.otp;
    if (reply.result == LookupReplyResult::NoOtp) return false;
    OutputDebugStringW(L"GetUserInfo Info sucess");
    return true;
}
