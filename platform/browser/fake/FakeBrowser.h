// FakeBrowser: a display-free BrowserHost for the window's unit tests. It records what the window
// asks of the browser and lets the test raise the browser's events by hand.
//
// Contract:
// - Same thread rule as BrowserHost (one thread; nothing locks).
// - Script calls raised with SimulateExternalCall pass the same admission rule as the real
//   browser (ExternalCallGate): refused calls go to the refusal reporter and never reach the sink.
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
        : m_text(std::move(rootOuterText)), m_topLevel(topLevel) {}
    bool GetRootOuterText(CString* text) override;
    bool IsTopLevel() const override { return m_topLevel; }
    int TextReads() const { return m_reads; }

  private:
    std::optional<CString> m_text;
    bool m_topLevel;
    int m_reads = 0;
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
    void SetInputFilter(BrowserInputFilter filter) override { m_inputFilter = std::move(filter); }
    void SetRefusalReporter(ScriptRefusalReporter reporter) override {
        m_gate.SetRefusalReporter(std::move(reporter));
    }
    bool Create(void* nativeContainer, BrowserEvents* sink) override;
    void Destroy() override;
    bool PutSilent(bool silent) override;
    bool GetSilent() const override { return m_silent; }
    bool Navigate2(const CString& url, long flags) override;
    bool LoadResourcePage(const CString& uri) override;
    bool GoForward() override;
    CString GetLocationURL() const override { return m_location; }
    bool DeleteUrlCacheEntry(const CString& url) override;

    // What the window asked for.
    const std::vector<Navigation>& Navigations() const { return m_navigations; }
    int GoForwardCalls() const { return m_goForwardCalls; }
    int PutSilentCalls() const { return m_putSilentCalls; }
    const std::vector<CString>& DeletedCacheEntries() const { return m_deletedCacheEntries; }
    const std::vector<CString>& ExternalMethods() const { return m_gate.Methods(); }
    const std::vector<CString>& AllowedOrigins() const { return m_gate.AllowedOrigins(); }
    bool IsCreated() const { return m_sink != nullptr; }
    void* Container() const { return m_container; }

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
    ExternalCallGate m_gate;
    BrowserInputFilter m_inputFilter;
    BrowserEvents* m_sink = nullptr;
    void* m_container = nullptr;
    bool m_silent = false;
    CString m_location;
    std::vector<Navigation> m_navigations;
    std::vector<CString> m_deletedCacheEntries;
    int m_goForwardCalls = 0;
    int m_putSilentCalls = 0;
};
