#include "launcher/AccountLookup.h"

#include <curl/curl.h>
#include <json/json.h>

#include <cstring>

#include "LauncherCertificate.h"
#include "launcher/LauncherTexts.h"
#include "launcher/QMSteamLauncherDlg.h"
#include "launcher/SteamInterfaces.h"
#include "platform/env/Env.h"
#include "platform/text/Ansi.h"
#include "platform/ui/MessageBox.h"

namespace {

// A member that is present but not a string must not be read as text: it counts as missing,
// as does everything below a value that is not an object.
CString StringMember(const Json::Value& object, const char* name) {
    if (!object.isObject()) return CString();
    const Json::Value& value = object[name];
    return value.isString() ? AnsiToWide(value.asString()) : CString();
}

// The body as text up to its first NUL byte, as the conversion of the reply reads it.
CString BodyToText(const std::string& body) {
    return AnsiToWide(body.substr(0, body.find('\0')));
}

// The service's replies are read with the reader's old default leniency (comments allowed, any
// top-level value, text after the first value ignored); the newer builder is stricter, so the
// deprecated reader stays on purpose.
bool ParseLenient(const std::string& bytes, Json::Value& root) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::Reader reader;
    return reader.parse(bytes, root);
#pragma GCC diagnostic pop
}

// The secrets travel both ways, so over https the peer is checked, and it is checked against
// the pinned certificate alone when there is one (the system's store would let any public
// authority answer for the service). A redirect may not fall back to plain text.
void SetPeerChecks(CURL* curl, const std::string& address) {
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    bool tls = address.rfind("https://", 0) == 0;
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, tls ? "https" : "http,https");
    if (kEuApiPinnedCertPem[0] == '\0') return;
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_blob pinned{const_cast<char*>(kEuApiPinnedCertPem), std::strlen(kEuApiPinnedCertPem),
                     CURL_BLOB_COPY};
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &pinned);
}

}  // namespace

size_t ReceiveBodyCallback(char* data, size_t size, size_t count, void* buffer) {
    if (!buffer) return 0;
    auto* body = static_cast<std::string*>(buffer);
    size_t total = size * count;
    size_t keep = 0;
    while (keep < total && data[keep] != '\0') ++keep;
    body->append(data, keep);
    return total;
}

int HttpGetText(CString url, CString& text) {
    std::string address = WideToAnsi(url);
    CURL* curl = curl_easy_init();
    if (!curl) return -100;
    std::string body;
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 5L);
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ReceiveBodyCallback);
    SetPeerChecks(curl, address);
    CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    text = BodyToText(body);
    return static_cast<int>(result);
}

bool GetUserInfo(CQMSteamLauncherDlg* dlg, CString& steamId, CString& userName, CString& otp) {
    OutputDebugStringW(L"GetUserInfo Info start");
    CString url = CString(dlg->m_pszLookupUrl) + dlg->m_strTicketHex;
    CString reply;
    if (HttpGetText(url, reply) != 0) {
        AfxMessageBox(kAuthResultFailText, MB_ICONERROR);
        dlg->CloseDialog();
        return false;
    }
    std::string bytes = WideToAnsi(reply);
    Json::Value root;
    if (!ParseLenient(bytes, root)) {
        OutputDebugStringW(L"GetUserInfo json parsing err");
        AfxMessageBox(kAuthResultFailText, MB_ICONERROR);
        dlg->CloseDialog();
        return false;
    }
    steamId = root.isObject() ? StringMember(root["result"], "steamid") : CString();
    if (steamId.IsEmpty()) {
        ISteamUser* user = SteamUser();
        unsigned long long own = user ? user->GetSteamID().ConvertToUint64() : 0;
        steamId.Format(L"%llu", own);
        return false;
    }
    userName = StringMember(root, "UserName");
    if (userName.IsEmpty()) return false;
    otp = StringMember(root, "otp");
    if (otp.IsEmpty()) return false;
    OutputDebugStringW(L"GetUserInfo Info sucess");
    return true;
}
