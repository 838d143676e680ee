#include "platform/browser/OriginPolicy.h"

#include <algorithm>

namespace {

bool IsSchemeChar(wchar_t c, bool first) {
    bool alpha = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    if (first) return alpha;
    return alpha || (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
}

CString Lower(std::wstring_view text) {
    CString out;
    for (wchar_t c : text) out += AsciiToLower(c);
    return out;
}

}  // namespace

CString OriginOfUrl(const CString& url) {
    size_t colon = url.find(L':');
    if (colon == std::wstring::npos || colon == 0) return CString();
    for (size_t i = 0; i < colon; ++i) {
        if (!IsSchemeChar(url[i], i == 0)) return CString();
    }
    CString scheme = Lower(std::wstring_view(url).substr(0, colon));
    if (url.compare(colon + 1, 2, L"//") != 0) return scheme + L"://";

    size_t start = colon + 3;
    size_t end = url.find_first_of(L"/?#", start);
    std::wstring_view authority = std::wstring_view(url).substr(
        start, end == std::wstring::npos ? std::wstring::npos : end - start);
    // User and password never belong to an origin.
    size_t at = authority.rfind(L'@');
    if (at != std::wstring_view::npos) authority.remove_prefix(at + 1);

    // The port follows the last ':' unless that colon sits inside an IPv6 literal.
    std::wstring_view host = authority;
    std::wstring_view port;
    size_t portColon = authority.rfind(L':');
    size_t bracket = authority.rfind(L']');
    if (portColon != std::wstring_view::npos &&
        (bracket == std::wstring_view::npos || portColon > bracket)) {
        host = authority.substr(0, portColon);
        port = authority.substr(portColon + 1);
    }
    // Only "host[:digits]" is an authority: a colon left in the host ("a:1:", "[::1") or a port
    // of other characters makes no origin, so no two spellings reduce to each other's origin.
    bool bracketed = host.size() >= 2 && host.front() == L'[' && host.back() == L']';
    if (bracketed ? host.substr(1, host.size() - 2).find_first_of(L"[]") != std::wstring_view::npos
                  : host.find_first_of(L":[]") != std::wstring_view::npos)
        return CString();
    for (wchar_t c : port) {
        if (c < L'0' || c > L'9') return CString();
    }
    if ((scheme == L"http" && port == L"80") || (scheme == L"https" && port == L"443")) port = {};
    CString origin = scheme + L"://" + Lower(host);
    if (!port.empty()) origin += L":" + CString(std::wstring(port));
    return origin;
}

bool IsScriptIdentifier(const CString& name) {
    if (name.empty()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        wchar_t c = name[i];
        bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_' ||
                  (i > 0 && c >= L'0' && c <= L'9');
        if (!ok) return false;
    }
    return true;
}

void ExternalCallGate::SetMethods(const std::vector<CString>& names) {
    m_methods.clear();
    for (const CString& name : names) {
        if (IsScriptIdentifier(name) && !HasMethod(name)) m_methods.push_back(name);
    }
}

void ExternalCallGate::SetAllowedOrigins(const std::vector<CString>& originsOrUrls) {
    m_allowed.clear();
    for (const CString& entry : originsOrUrls) {
        CString origin = OriginOfUrl(entry);
        if (!origin.empty()) m_allowed.push_back(origin);
    }
}

bool ExternalCallGate::HasMethod(const CString& name) const {
    return std::find(m_methods.begin(), m_methods.end(), name) != m_methods.end();
}

bool ExternalCallGate::Admit(const ExternalCall& call, const CString& shownUrl) const {
    // The caller's own origin is compared as the document spells it; the shown address is
    // reduced to its origin the same way.
    CString origin = OriginOfUrl(call.origin + L"/");
    bool allowed = std::find(m_allowed.begin(), m_allowed.end(), origin) != m_allowed.end();
    if (call.topLevel && HasMethod(call.method) && allowed && origin == OriginOfUrl(shownUrl)) {
        return true;
    }
    // A forged call may name anything as its method: only a real method name goes into the log,
    // so the page cannot write its own text (or a key) there. Origins are the browser's own text.
    CString method = HasMethod(call.method) ? call.method : CString(L"(unknown method)");
    CString shownOrigin = call.origin.empty() ? CString(L"(no origin)") : call.origin;
    for (wchar_t& c : shownOrigin) {
        if (c < L' ') c = L'?';
    }
    if (m_reporter)
        m_reporter(L"Script call refused: " + method + L" from " + shownOrigin +
                   (call.topLevel ? L"" : L" (frame)"));
    return false;
}
