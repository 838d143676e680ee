/*
 * Stands in for a real browser by keeping plain records in memory. Create stores the sink, and
 * that pointer doubles as the created flag: navigation, silence and sink events need it until
 * Destroy clears it. Script calls also pass the gate, which compares their origin with the
 * location that navigations and simulated events keep up to date.
 */
#include "platform/browser/FakeBrowser.h"

bool FakeFrame::GetRootOuterText(CString* text) {
    ++reads_;
    // Cleared first, so old text does not survive a read that returns false.
    text->clear();
    if (!text_) return false;
    *text = *text_;
    return true;
}

void FakeBrowser::SetExternalDispatch(const std::vector<CString>& methodNames) {
    gate_.SetMethods(methodNames);
}

void FakeBrowser::SetAllowedOrigins(const std::vector<CString>& originsOrUrls) {
    gate_.SetAllowedOrigins(originsOrUrls);
}

bool FakeBrowser::Create(void* nativeContainer, BrowserEvents* sink) {
    if (failCreate || sink_ != nullptr || sink == nullptr) return false;
    container_ = nativeContainer;
    sink_ = sink;
    return true;
}

void FakeBrowser::Destroy() {
    sink_ = nullptr;
    container_ = nullptr;
}

bool FakeBrowser::PutSilent(bool silent) {
    // Counted before the checks, so refused attempts show up too.
    ++putSilentCalls_;
    if (failPutSilent || sink_ == nullptr) return false;
    silent_ = silent;
    return true;
}

bool FakeBrowser::Navigate2(const CString& url, long flags) {
    if (failNavigate || sink_ == nullptr) return false;
    navigations_.push_back({url, flags, false});
    location_ = url;
    return true;
}

bool FakeBrowser::LoadResourcePage(const CString& uri) {
    if (sink_ == nullptr) return false;
    navigations_.push_back({uri, 0, true});
    location_ = uri;
    return true;
}

bool FakeBrowser::GoForward() {
    ++goForwardCalls_;
    return sink_ != nullptr && canGoForward;
}

bool FakeBrowser::DeleteUrlCacheEntry(const CString& url) {
    deletedCacheEntries_.push_back(url);
    return false;
}

void FakeBrowser::SimulateNavigateComplete(BrowserFrame* frame, const CString& url) {
    // A subframe's event leaves the location alone, because SimulateExternalCall hands it to the
    // gate as the top-level address.
    if (frame == nullptr || frame->IsTopLevel()) location_ = url;
    if (sink_) sink_->OnNavigateComplete(frame, url);
}

void FakeBrowser::SimulateDocumentComplete(BrowserFrame* frame, const CString& url) {
    if (frame == nullptr || frame->IsTopLevel()) location_ = url;
    if (sink_) sink_->OnDocumentComplete(frame, url);
}

bool FakeBrowser::SimulateExternalCall(const ExternalCall& call) {
    // With no sink the gate is not asked, so no refusal is reported.
    if (sink_ == nullptr || !gate_.Admit(call, location_)) return false;
    sink_->OnExternalCall(call.method, call.argument, call.origin, call.href);
    return true;
}

bool FakeBrowser::SimulateInput(const BrowserInputEvent& event) {
    return inputFilter_ ? inputFilter_(event) : false;
}
