// CDHtmlDialog: a dialog whose whole client area is an embedded browser, showing a page from the
// program's resources first, with a dispatch map whose methods the pages reach as
// window.external.
//
// Contract (UI thread only):
//   - OnInitDialog makes the browser (from BrowserFactory::Current(): the system's own browser,
//     which the program installs at its start (platform/browser/SystemBrowser.h), a test double
//     in unit tests), fills the window with it and loads "res:/<html id>", which WebKit reads
//     through the reader the program gave it and the system's control from the executable's own
//     resources (HTML 104, IMAGE 130 and 133 in the program's resource script). With no browser
//     installed, or one that cannot be made, the window stays without a browser.
//   - Browser events arrive at OnNavigateComplete / OnDocumentComplete; a null frame means the
//     event carries no document object.
//   - Script calls reach a dispatch-map method only from the top-level document of an allowed
//     origin: the program's own res: pages always; the sites GetAllowedScriptOrigins names when
//     IsExternalDispatchSafe is TRUE. The browser refuses every other caller and tells
//     OnScriptCallRefused.
//   - Mouse input on the browser goes through the window's RouteInputMessage (PreTranslateMessage)
//     before the page sees it.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/browser/BrowserHost.h"
#include "platform/env/Seam.h"
#include "platform/ui/Dialog.h"

class CDHtmlDialog;

struct DispatchMapEntry {
    const wchar_t* name;  // null ends the table
    void (*invoke)(CDHtmlDialog* dialog, const CString& argument);
};

template <class C>
void DispatchInvoke(C* object, void (C::*method)(), const CString&) {
    (object->*method)();
}
template <class C>
void DispatchInvoke(C* object, void (C::*method)(LPCWSTR), const CString& argument) {
    (object->*method)(argument.c_str());
}

// The dispatch map, written as the window's class declares it:
//   BEGIN_DISPATCH_MAP(CMyDlg, CDHtmlDialog)
//       DISP_FUNCTION(CMyDlg, "Method", Method, VT_EMPTY, VTS_NONE)      // void Method()
//       DISP_FUNCTION(CMyDlg, "Other", Other, VT_EMPTY, VTS_BSTR)        // void Other(LPCWSTR)
//   END_DISPATCH_MAP()
// The argument list is taken from the method's own signature.
#define DECLARE_DISPATCH_MAP() \
  protected:                   \
    const DispatchMapEntry* GetDispatchMap() const override;
#define BEGIN_DISPATCH_MAP(theClass, baseClass)                \
    const DispatchMapEntry* theClass::GetDispatchMap() const { \
        static const DispatchMapEntry entries[] = {
#define DISP_FUNCTION(theClass, name, method, vtRet, vtsParams)           \
    {L"" name, [](CDHtmlDialog* d, const CString& a) {                    \
         DispatchInvoke(static_cast<theClass*>(d), &theClass::method, a); \
     }},
#define END_DISPATCH_MAP() \
    { nullptr, nullptr }   \
    }                      \
    ;                      \
    return entries;        \
    }

// Where the dialogs' browsers come from: a seam of the Seam<T> shape (platform/env/Seam.h). The
// browser engines live in libraries above this one, so the program's entry installs the
// system's browser for its run (app/Main.cpp) and a test installs its double.
class BrowserFactory : public Seam<BrowserFactory> {
  public:
    virtual ~BrowserFactory() = default;
    // With none installed: a factory that makes no browser (and says so on stderr).
    static BrowserFactory* Default();
    // Null when no browser can be made.
    virtual std::unique_ptr<BrowserHost> CreateBrowser() = 0;
};

// Installs a factory made of a function for the life of the object (the program: the system's
// browser; tests: a FakeBrowser).
class ScopedBrowserFactory {
  public:
    using Make = std::function<std::unique_ptr<BrowserHost>()>;
    explicit ScopedBrowserFactory(Make make) : m_factory(std::move(make)), m_scope(&m_factory) {}

  private:
    class FunctionFactory : public BrowserFactory {
      public:
        explicit FunctionFactory(Make make) : m_make(std::move(make)) {}
        std::unique_ptr<BrowserHost> CreateBrowser() override { return m_make(); }

      private:
        Make m_make;
    };
    FunctionFactory m_factory;
    Scoped<BrowserFactory> m_scope;
};

class CDHtmlDialog : public CDialog {
  public:
    CDHtmlDialog(UINT templateId, UINT htmlResId, CWnd* parent);
    ~CDHtmlDialog() override;

    BOOL OnInitDialog() override;
    BOOL DestroyWindow() override;

    virtual void OnNavigateComplete(BrowserFrame* frame, LPCWSTR url);
    virtual void OnDocumentComplete(BrowserFrame* frame, LPCWSTR url);
    virtual BOOL IsExternalDispatchSafe() { return FALSE; }
    // The browser refused a script call (see OriginPolicy.h); line describes it without the
    // call's argument. Nothing happens by default.
    virtual void OnScriptCallRefused(const CString& line) { (void)line; }

    // The system's code calls this before SetExternalDispatch, where its framework makes the
    // window's automation object. The dispatch map here is a static table that needs no object,
    // so there is nothing to make.
    void EnableAutomation() {}
    // Makes the dispatch map's methods reachable from the pages as window.external (true) or
    // takes them away (false), for documents loaded afterwards.
    void SetExternalDispatch(bool enable);

    // Loads an address in the browser; the allowed script origins are brought up to date first,
    // so a site the window has just learnt of may call it once its page is there. Asked for
    // before the first page (the program's own) has finished loading, the navigation waits for
    // that load, so the first page is on the screen while the next one is on its way.
    bool Navigate2(const CString& url, long flags);

    // The browser; null until OnInitDialog has made it.
    BrowserHost* m_pBrowserApp = nullptr;

  protected:
    virtual const DispatchMapEntry* GetDispatchMap() const;
    // Sites (beside the program's own res: pages) whose top-level pages may call the window.
    virtual std::vector<CString> GetAllowedScriptOrigins() const { return {}; }

  private:
    class EventSink;
    void InvokeExternal(const CString& method, const CString& argument);
    bool RouteBrowserInput(const BrowserInputEvent& event);
    void UpdateAllowedOrigins();

    void FirstPageDone();

    UINT m_nHtmlResID;
    bool m_firstPageDone = false;
    bool m_havePending = false;
    CString m_pendingUrl;
    long m_pendingFlags = 0;
    std::unique_ptr<EventSink> m_sink;
    std::unique_ptr<BrowserHost> m_browser;
    bool m_externalEnabled = false;
};
