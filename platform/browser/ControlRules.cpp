#include "platform/browser/ControlRules.h"

#include <optional>

namespace {

constexpr wchar_t kProgramRes[] = L"res:/";
constexpr wchar_t kControlRes[] = L"res://";

bool StartsWithNoCase(const CString& text, std::wstring_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (AsciiToLower(text[i]) != AsciiToLower(prefix[i])) return false;
    }
    return true;
}

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    c = AsciiToLower(c);
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    return -1;
}

// A path as Windows compares it: %-escapes undone (the control escapes spaces), one separator,
// ASCII case folded. Non-ASCII letters stay as they are: a mismatch there only makes an address
// keep its own text, never gives a foreign one ours.
CString ComparablePath(std::wstring_view path) {
    CString out;
    for (size_t i = 0; i < path.size(); ++i) {
        wchar_t c = path[i];
        if (c == L'%' && i + 2 < path.size()) {
            int hi = HexValue(path[i + 1]);
            int lo = HexValue(path[i + 2]);
            if (hi >= 0 && lo >= 0 && hi * 16 + lo < 0x80) {
                c = static_cast<wchar_t>(hi * 16 + lo);
                i += 2;
            }
        }
        if (c == L'/') c = L'\\';
        out += AsciiToLower(c);
    }
    return out;
}

}  // namespace

CString ControlResAddress(const CString& modulePath, const CString& programUrl) {
    if (modulePath.empty() || !StartsWithNoCase(programUrl, kProgramRes) ||
        StartsWithNoCase(programUrl, kControlRes))
        return CString();
    std::wstring_view rest = std::wstring_view(programUrl).substr(std::size(kProgramRes) - 1);
    if (rest.empty()) return CString();
    return CString(kControlRes) + modulePath + L"/" + CString(rest);
}

CString CanonicalControlUrl(const CString& modulePath, const CString& controlUrl) {
    if (modulePath.empty() || !StartsWithNoCase(controlUrl, kControlRes)) return controlUrl;
    // The module path may itself hold '/' (the control accepts either separator); its end is
    // found by comparing, not by looking for the first separator.
    std::wstring_view address = std::wstring_view(controlUrl).substr(std::size(kControlRes) - 1);
    CString wanted = ComparablePath(modulePath);
    for (size_t slash = address.find(L'/'); slash != std::wstring_view::npos;
         slash = address.find(L'/', slash + 1)) {
        if (ComparablePath(address.substr(0, slash)) == wanted) {
            std::wstring_view rest = address.substr(slash + 1);
            if (rest.empty()) break;
            return CString(kProgramRes) + CString(rest);
        }
    }
    return controlUrl;
}

std::optional<long> ControlNavigateFlags(long flags) {
    if ((flags & navOpenInNewWindow) != 0) return std::nullopt;
    return flags & (navNoHistory | navNoReadFromCache | navNoWriteToCache);
}

ExternalCall DescribeControlCall(const CString& modulePath, const CString& method,
                                 const CString& argument, const ControlCaller& caller) {
    ExternalCall call;
    call.method = method;
    call.argument = argument;
    if (caller.windowKnown) {
        call.href = CanonicalControlUrl(modulePath, caller.windowUrl);
        call.topLevel = caller.windowIsTop;
    } else {
        call.href = CanonicalControlUrl(modulePath, caller.topUrl);
        call.topLevel = caller.topFrameCount == 0;
    }
    call.origin = OriginOfUrl(call.href);
    return call;
}

void ControlEventQueue::Stop() {
    m_sink = nullptr;
    m_pending.clear();
    m_delivering = false;
    m_alive = std::make_shared<int>(0);
}

void ControlEventQueue::Deliver(std::function<void(BrowserEvents*)> event) {
    if (m_sink == nullptr) return;
    m_pending.push_back(std::move(event));
    // An event raised while another is with the window goes out when that one returns.
    if (m_delivering) return;
    std::weak_ptr<int> alive = m_alive;
    while (!m_pending.empty() && m_sink != nullptr) {
        auto next = std::move(m_pending.front());
        m_pending.pop_front();
        m_delivering = true;
        next(m_sink);
        // The window may have stopped (or destroyed) the browser from inside the event.
        if (alive.expired()) return;
        m_delivering = false;
    }
}

void ControlEventTranslator::NavigateComplete(std::shared_ptr<BrowserFrame> frame,
                                              const CString& url) {
    m_queue->Deliver(
        [frame, url](BrowserEvents* sink) { sink->OnNavigateComplete(frame.get(), url); });
}

void ControlEventTranslator::DocumentComplete(std::shared_ptr<BrowserFrame> frame,
                                              const CString& url) {
    m_queue->Deliver(
        [frame, url](BrowserEvents* sink) { sink->OnDocumentComplete(frame.get(), url); });
}

bool ControlEventTranslator::NavigateError(bool topLevel, const CString& url, bool silent) {
    // A frame that fails leaves its page as it is, as with the other backends.
    if (!topLevel) return false;
    m_queue->Deliver([url](BrowserEvents* sink) { sink->OnDocumentComplete(nullptr, url); });
    return silent;
}
