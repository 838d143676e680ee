/*
 * Hosts a browser view in a dialog and carries calls both ways between the page and the dialog's
 * C++ code. OnInitDialog makes the browser, hooks up input, refusals and events, then loads the
 * dialog's own resource page. Browser events come back through EventSink, which passes script
 * calls on to the dispatch map. A navigation asked for while that first page is loading waits
 * until it is done. Without a browser the dialog still opens, and the methods that need one do
 * nothing.
 */
#include "platform/htmldialog/HtmlDialog.h"

#include <cstdio>

namespace {

// With no browser installed, a dialog has no browser, as when one cannot be made.
class NoBrowserFactory final : public BrowserFactory {
  public:
    std::unique_ptr<BrowserHost> CreateBrowser() override {
        std::fputs("HTML dialog made before a browser was installed: it shows no page\n", stderr);
        return nullptr;
    }
};

}  // namespace

BrowserFactory* BrowserFactory::Default() {
    static NoBrowserFactory none;
    return &none;
}

// Holds a bare pointer back to the dialog, which owns the sink through m_sink.
class CDHtmlDialog::EventSink : public BrowserEvents {
  public:
    explicit EventSink(CDHtmlDialog* dialog) : m_dialog(dialog) {}
    void OnNavigateComplete(BrowserFrame* frame, const CString& url) override {
        m_dialog->OnNavigateComplete(frame, url.c_str());
    }
    void OnDocumentComplete(BrowserFrame* frame, const CString& url) override {
        m_dialog->OnDocumentComplete(frame, url.c_str());
        // An event without a frame counts as the top-level page. The dialog's handler runs first,
        // so a navigation it queues is sent by FirstPageDone right after.
        if (!frame || frame->IsTopLevel()) m_dialog->FirstPageDone();
    }
    void OnExternalCall(const CString& method, const CString& argument, const CString&,
                        const CString&) override {
        m_dialog->InvokeExternal(method, argument);
    }

  private:
    CDHtmlDialog* m_dialog;
};

CDHtmlDialog::CDHtmlDialog(UINT templateId, UINT htmlResId, CWnd* parent)
    : CDialog(templateId, parent),
      m_nHtmlResID(htmlResId),
      m_sink(std::make_unique<EventSink>(this)) {}

CDHtmlDialog::~CDHtmlDialog() {
    // Stops the view while the sink and the members its callbacks use still exist.
    if (m_browser) m_browser->Destroy();
}

BOOL CDHtmlDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    m_browser = BrowserFactory::Current()->CreateBrowser();
    // A second, non-owning pointer to m_browser; it has to be cleared whenever m_browser is reset.
    m_pBrowserApp = m_browser.get();
    if (!m_browser) return TRUE;
    m_browser->SetInputFilter([this](const BrowserInputEvent& e) { return RouteBrowserInput(e); });
    m_browser->SetRefusalReporter([this](const CString& line) { OnScriptCallRefused(line); });
    UpdateAllowedOrigins();
    if (!m_browser->Create(GetNativeContainer(), m_sink.get())) {
        m_browser.reset();
        m_pBrowserApp = nullptr;
        return TRUE;
    }
    // Resource id 130 gives "res:/130".
    m_browser->LoadResourcePage(FormatString(L"res:/%u", m_nHtmlResID));
    return TRUE;
}

BOOL CDHtmlDialog::DestroyWindow() {
    // The view goes before its window, so no event reaches a half-destroyed dialog.
    if (m_browser) m_browser->Destroy();
    return CDialog::DestroyWindow();
}

void CDHtmlDialog::OnNavigateComplete(BrowserFrame*, LPCWSTR) {}
void CDHtmlDialog::OnDocumentComplete(BrowserFrame*, LPCWSTR) {}

// The entry with a null name ends the map; the loops over it rely on that.
const DispatchMapEntry* CDHtmlDialog::GetDispatchMap() const {
    static const DispatchMapEntry none[] = {{nullptr, nullptr}};
    return none;
}

// Disabling sends an empty list of names, which takes the place of the earlier one.
void CDHtmlDialog::SetExternalDispatch(bool enable) {
    m_externalEnabled = enable;
    if (!m_browser) return;
    std::vector<CString> names;
    if (enable)
        for (const DispatchMapEntry* e = GetDispatchMap(); e->name; ++e)
            names.emplace_back(e->name);
    m_browser->SetExternalDispatch(names);
    UpdateAllowedOrigins();
}

bool CDHtmlDialog::Navigate2(const CString& url, long flags) {
    if (!m_browser) return false;
    UpdateAllowedOrigins();
    // Only one navigation can wait: a later call overwrites the earlier one. True then means
    // queued, not loaded.
    if (!m_firstPageDone && m_browser->GetBusy()) {
        m_pendingUrl = url;
        m_pendingFlags = flags;
        m_havePending = true;
        return true;
    }
    return m_browser->Navigate2(url, flags);
}

// Acts once; later document events return at the first test.
void CDHtmlDialog::FirstPageDone() {
    if (m_firstPageDone) return;
    m_firstPageDone = true;
    if (m_havePending && m_browser) {
        m_havePending = false;
        m_browser->Navigate2(m_pendingUrl, m_pendingFlags);
    }
}

void CDHtmlDialog::UpdateAllowedOrigins() {
    if (!m_browser) return;
    // The dialog's own resource pages are always allowed; further origins are added only while
    // IsExternalDispatchSafe agrees.
    std::vector<CString> origins{L"res:/"};
    if (IsExternalDispatchSafe())
        for (const auto& o : GetAllowedScriptOrigins()) origins.push_back(o);
    m_browser->SetAllowedOrigins(origins);
}

// Checks the enabled flag again on the dialog's side, and ignores a method that is not in the map.
void CDHtmlDialog::InvokeExternal(const CString& method, const CString& argument) {
    if (!m_externalEnabled) return;
    for (const DispatchMapEntry* e = GetDispatchMap(); e->name; ++e) {
        if (method == e->name) {
            e->invoke(this, argument);
            return;
        }
    }
}

// Only the four button presses below are turned into messages; for other events false is returned
// without routing.
bool CDHtmlDialog::RouteBrowserInput(const BrowserInputEvent& event) {
    MSG msg;
    msg.hwnd = m_hWnd;
    msg.time = event.time;
    msg.pt.x = static_cast<LONG>(event.xRoot);
    msg.pt.y = static_cast<LONG>(event.yRoot);
    switch (event.kind) {
        case BrowserInputEvent::Kind::LeftDown:
            msg.message = WM_LBUTTONDOWN;
            break;
        case BrowserInputEvent::Kind::LeftDouble:
            msg.message = WM_LBUTTONDBLCLK;
            break;
        case BrowserInputEvent::Kind::RightDown:
            msg.message = WM_RBUTTONDOWN;
            break;
        case BrowserInputEvent::Kind::RightDouble:
            msg.message = WM_RBUTTONDBLCLK;
            break;
        default:
            return false;
    }
    // Packs y into the high word and x into the low one: x 10, y 20 gives 0x0014000A. msg.pt takes
    // the root coordinates instead.
    msg.lParam =
        static_cast<LPARAM>((static_cast<WORD>(event.y) << 16) | static_cast<WORD>(event.x));
    return RouteInputMessage(msg);
}
