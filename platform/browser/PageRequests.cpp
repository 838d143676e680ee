/*
 * Decides by the scheme alone whether a page's request goes through, once new windows are ruled
 * out.
 */
#include "platform/browser/PageRequests.h"

bool IsPageRequestAllowed(PageRequest request, const CString& url) {
    if (request == PageRequest::NewWindow) return false;
    size_t colon = url.find(L':');
    if (colon == CString::npos) return false;
    CString scheme;
    for (size_t i = 0; i < colon; ++i) scheme += AsciiToLower(url[i]);
    for (const wchar_t* allowed : {L"http", L"https", L"res", L"about", L"javascript"}) {
        if (scheme == allowed) return true;
    }
    return false;
}
