// FakeBrowser: a display-free BrowserHost for the window's unit tests. It records what the window
// asks of the browser and lets the test raise the browser's events by hand.
//
// Contract:
// - Same thread rule as BrowserHost (one thread; nothing locks).
// - Script calls raised with SimulateExternalCall pass the same admission rule as the real
//   browser (ExternalCallGate): refused calls are logged and never reach the sink.
// - Navigate2 and LoadResourcePage only record and update the location; no event is raised until
//   the test raises one. Failures can be switched on per operation.
#pragma once

#include <optional>
#include <vector>

#include "platform/browser/BrowserHost.h"
#include "platform/browser/OriginPolicy.h"

// A frame whose document holds a given root outer text (or none).
class FakeFrame : public BrowserFrame {
  public:
    explicit FakeFrame(std::optional<CString> rootOuterText, bool topLevel = true)
        : text_(std::move(rootOuterText)), topLevel_(topLevel) {}
    bool GetRootOuterText(CString* text) override;
    bool IsTopLevel() const override { return topLevel_; }
    int TextReads() const { return reads_; }

  private:
    std::optional<CString> text_;
    bool topLevel_;
    int reads_ = 0;
};

class FakeBrowser : public BrowserHost {
  public:
    struct Navigation {
        CString url;
        long flags = 0;
        bool resourcePage = false;  // made by LoadResourcePage
    };

    void SetExternalDispatch(const std::vector<CString>& methodNames) override;
    void SetAllowedOrigins(const std::vector<CString>& originsOrUrls) override;
    void SetInputFilter(BrowserInputFilter filter) override { inputFilter_ = std::move(filter); }
    bool Create(void* nativeContainer, BrowserEvents* sink) override;
    void Destroy() override;
    bool PutSilent(bool silent) override;
    bool GetSilent() const override { return silent_; }
    bool Navigate2(const CString& url, long flags) override;
    bool LoadResourcePage(const CString& uri) override;
    bool GoForward() override;
    CString GetLocationURL() const override { return location_; }
    bool DeleteUrlCacheEntry(const CString& url) override;

    // What the window asked for.
    const std::vector<Navigation>& Navigations() const { return navigations_; }
    int GoForwardCalls() const { return goForwardCalls_; }
    int PutSilentCalls() const { return putSilentCalls_; }
    const std::vector<CString>& DeletedCacheEntries() const { return deletedCacheEntries_; }
    const std::vector<CString>& ExternalMethods() const { return gate_.Methods(); }
    const std::vector<CString>& AllowedOrigins() const { return gate_.AllowedOrigins(); }
    bool IsCreated() const { return sink_ != nullptr; }
    void* Container() const { return container_; }

    // Failure switches.
    bool failCreate = false;
    bool failPutSilent = false;
    bool failNavigate = false;
    bool canGoForward = false;

    // Events, raised by the test. A null frame means "no dispatch object". The location becomes
    // url, as it would in the real browser.
    void SimulateNavigateComplete(BrowserFrame* frame, const CString& url);
    void SimulateDocumentComplete(BrowserFrame* frame, const CString& url);
    // Returns whether the call reached the sink.
    bool SimulateExternalCall(const ExternalCall& call);
    // Returns the filter's answer (false without a filter).
    bool SimulateInput(const BrowserInputEvent& event);

  private:
    ExternalCallGate gate_;
    BrowserInputFilter inputFilter_;
    BrowserEvents* sink_ = nullptr;
    void* container_ = nullptr;
    bool silent_ = false;
    CString location_;
    std::vector<Navigation> navigations_;
    std::vector<CString> deletedCacheEntries_;
    int goForwardCalls_ = 0;
    int putSilentCalls_ = 0;
};
