// The EU edition's account lookup: the Steam ticket goes to the EU API server, which answers
// with the game account that belongs to it, as JSON.
//
// Contract: all of it runs on the launcher window's thread and blocks it for at most the
// 5-second transfer time-out. Texts cross the wire in the locale's multibyte encoding (the
// "thread ANSI code page" of the design), not necessarily UTF-8. The traces go to the debugger
// output only; the ticket, the user name and the one-time password are never logged.
//
// The transfer is the internet seam's bounded GET (InternetApi::HttpGetBounded), so a test puts
// any transfer's end in its place. It takes at most kLookupReplyMaxBytes of reply: one byte more
// ends it at once as a failed transfer, so no server can grow the launcher's memory or hold its
// window past the time-out. Over https the peer must show the pinned certificate
// (QM_EU_API_PINNED_CERT: a chain to it and its very public key) or, with none pinned, one the
// system's store trusts; a redirect never leaves https. What the window then does is
// DecideLookup's (launcher/LookupReply.h).
#pragma once

#include "platform/http/InternetApi.h"
#include "platform/text/CString.h"

class CQMSteamLauncherDlg;

// HttpGetText's result when no transfer handle could be made: outside the transfer's own codes
// (all non-negative), so the box's number tells the two apart.
constexpr int kLookupNoHandle = kHttpGetNoHandle;
// The peer an https lookup accepts: a chain to certPem (empty: to the system's store) and, unless
// empty, the public key publicKey names (libcurl's "sha256//<base64 of the SHA-256 of the
// SubjectPublicKeyInfo>").
struct LookupPeerPin {
    const char* certPem;
    const char* publicKey;
};
// One HTTP GET; the body (cut at NUL bytes) lands in text, also when the transfer failed. The
// result is the transfer's code (libcurl's numbers, 0 on success), or kLookupNoHandle. Without a
// pin: the compiled-in one.
int HttpGetText(CString url, CString& text);
int HttpGetText(CString url, CString& text, const LookupPeerPin& pin);

// True only when the reply carries a Steam ID, a user name and a one-time password. On a
// transport or JSON failure the user has been told and the window is ending (CloseDialog).
bool GetUserInfo(CQMSteamLauncherDlg* dlg, CString& steamId, CString& userName, CString& otp);
