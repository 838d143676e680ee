/*
 * Plays the browser by plain bookkeeping: a non-null sink is what counts as created, and
 * navigations, script calls and the silent flag are refused without one. Navigations and top-level
 * events both write the location, which is also the address the gate judges script calls against.
 */
#include "platform/browser/fake/FakeBrowser.h"

bool FakeFrame::GetRootOuterText(CString* text) {
    ++m_reads;
    text->clear();
    if (!m_text) return false;
    *text = *m_text;
    return true;
}

void FakeBrowser::SetExternalDispatch(const std::vector<CString>& methodNames) {
    m_gate.SetMethods(methodNames);
}

void FakeBrowser::SetAllowedOrigins(const std::vector<CString>& originsOrUrls) {
    m_gate.SetAllowedOrigins(originsOrUrls);
}

bool FakeBrowser::Create(void* nativeContainer, BrowserEvents* sink) {
    // A second Create fails until Destroy has cleared the sink.
    if (failCreate || m_sink != nullptr || sink == nullptr) return false;
    m_container = nativeContainer;
    m_sink = sink;
    return true;
}

void FakeBrowser::Destroy() {
    // Recorded calls, the location and the silent flag outlive Destroy, so a later Create starts
    // with them.
    m_sink = nullptr;
    m_container = nullptr;
}

bool FakeBrowser::PutSilent(bool silent) {
    // Counted before the checks, so refused attempts show in PutSilentCalls too.
    ++m_putSilentCalls;
    if (failPutSilent || m_sink == nullptr) return false;
    m_silent = silent;
    return true;
}

bool FakeBrowser::Navigate2(const CString& url, long flags) {
    if (failNavigate || m_sink == nullptr) return false;
    m_navigations.push_back({url, flags, false});
    m_location = url;
    return true;
}

bool FakeBrowser::LoadResourcePage(const CString& uri) {
    if (m_sink == nullptr) return false;
    m_navigations.push_back({uri, 0, true});
    m_location = uri;
    return true;
}

bool FakeBrowser::GoForward() {
    ++m_goForwardCalls;
    return m_sink != nullptr && canGoForward;
}

bool FakeBrowser::DeleteUrlCacheEntry(const CString& url) {
    m_deletedCacheEntries.push_back(url);
    return false;
}

void FakeBrowser::SimulateNavigateComplete(BrowserFrame* frame, const CString& url) {
    // Set before the sink is told, so a handler that asks for the location gets the new one; a
    // subframe leaves it alone.
    if (frame == nullptr || frame->IsTopLevel()) m_location = url;
    if (m_sink) m_sink->OnNavigateComplete(frame, url);
}

void FakeBrowser::SimulateDocumentComplete(BrowserFrame* frame, const CString& url) {
    if (frame == nullptr || frame->IsTopLevel()) m_location = url;
    if (m_sink) m_sink->OnDocumentComplete(frame, url);
}

bool FakeBrowser::SimulateExternalCall(const ExternalCall& call) {
    // Without a sink the gate is not asked, so no refusal is reported either.
    if (m_sink == nullptr || !m_gate.Admit(call, m_location)) return false;
    m_sink->OnExternalCall(call.method, call.argument, call.origin, call.href);
    return true;
}

bool FakeBrowser::SimulateInput(const BrowserInputEvent& event) {
    return m_inputFilter ? m_inputFilter(event) : false;
}
