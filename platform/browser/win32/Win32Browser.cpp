/*
 * Hosts the system's WebBrowser control in a window and adapts it to BrowserHost. Create makes the
 * control, gives it a ControlSite as container and connects a ControlEvents sink; both point back
 * to the Win32Browser until Destroy detaches them. Events go from ControlEvents::Invoke to
 * OnControlEvent, which cancels disallowed requests on the spot and hands completions to the
 * translator. Calls from script go from the object GetExternal returns to OnExternalCall, where
 * the gate decides before the queue delivers. Most methods depend on m_web, which is null before
 * Create and after Destroy.
 */
#include "platform/browser/win32/Win32Browser.h"

// windows.h (through WindowsApi.h) before the other system headers.
// clang-format off
#include "platform/text/WindowsApi.h"
#include <exdisp.h>
#include <exdispid.h>
#include <mshtmhst.h>
#include <mshtml.h>
#include <ole2.h>
#include <servprov.h>
// clang-format on

#include <vector>

#include "platform/browser/ControlRules.h"
#include "platform/browser/OriginPolicy.h"
#include "platform/browser/PageRequests.h"
#include "platform/browser/win32/ComRef.h"
#include "platform/browser/win32/ExternalDispatch.h"

namespace {

CString BstrText(BSTR text) {
    return text != nullptr ? CString(text, SysStringLen(text)) : CString();
}

CString ModulePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD length =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return CString();
        // A path that does not fit is cut and the returned length equals the buffer size, so only
        // a smaller length proves the path complete. Otherwise the buffer doubles, from 260 to 520
        // to 1040 characters, and the call is repeated.
        if (length < buffer.size()) return CString(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

// Follows references to whole VARIANTs only. A typed reference such as VT_BSTR | VT_BYREF is left
// as it is, and the readers below handle it themselves.
const VARIANT* Deref(const VARIANT* value) {
    while (value != nullptr && V_VT(value) == (VT_VARIANT | VT_BYREF)) value = V_VARIANTREF(value);
    return value;
}

// The event's argument at its place in the event's signature (the array holds them last first).
VARIANT* EventArg(DISPPARAMS* params, UINT place) {
    // Of BeforeNavigate2's seven arguments, place 0 is rgvarg[6] and place 6, the cancel flag, is
    // rgvarg[0]. A place beyond the array gives null, which the readers below turn into an empty
    // value.
    if (params == nullptr || params->rgvarg == nullptr || place >= params->cArgs) return nullptr;
    return &params->rgvarg[params->cArgs - 1 - place];
}

CString EventText(DISPPARAMS* params, UINT place) {
    const VARIANT* value = Deref(EventArg(params, place));
    if (value == nullptr) return CString();
    if (V_VT(value) == VT_BSTR) return BstrText(V_BSTR(value));
    if (V_VT(value) == (VT_BSTR | VT_BYREF) && V_BSTRREF(value)) return BstrText(*V_BSTRREF(value));
    return CString();
}

// The pointer is borrowed from the event's arguments, with no reference added, so it holds only
// during the event. FrameOf gets a reference of its own through QueryInterface.
IDispatch* EventDispatch(DISPPARAMS* params, UINT place) {
    const VARIANT* value = Deref(EventArg(params, place));
    if (value == nullptr) return nullptr;
    if (V_VT(value) == VT_DISPATCH) return V_DISPATCH(value);
    if (V_VT(value) == (VT_DISPATCH | VT_BYREF) && V_DISPATCHREF(value))
        return *V_DISPATCHREF(value);
    return nullptr;
}

long EventLong(DISPPARAMS* params, UINT place) {
    const VARIANT* value = Deref(EventArg(params, place));
    if (value == nullptr) return 0;
    if (V_VT(value) == VT_I4) return V_I4(value);
    // Gives 1 for true, not the -1 that VARIANT_TRUE holds.
    if (V_VT(value) == VT_BOOL) return V_BOOL(value) != VARIANT_FALSE ? 1 : 0;
    return 0;
}

// Writes through the event's by-reference boolean, which the control reads once the handler
// returns. An argument of another type is left alone, and the request then goes on.
void EventCancel(DISPPARAMS* params, UINT place) {
    VARIANT* value = EventArg(params, place);
    if (value != nullptr && V_VT(value) == (VT_BOOL | VT_BYREF) && V_BOOLREF(value))
        *V_BOOLREF(value) = VARIANT_TRUE;
}

// COM identity: two interface pointers name the same object when their IUnknowns are equal.
bool SameObject(IUnknown* a, IUnknown* b) {
    // A missing event object or a control that does not exist matches nothing, not even another
    // null.
    if (a == nullptr || b == nullptr) return false;
    ComRef<IUnknown> ua, ub;
    a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ua.put()));
    b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ub.put()));
    // Testing ua keeps two failed queries, which leave both pointers null, from counting as a
    // match.
    return ua && ua.get() == ub.get();
}

// A failure gives an empty string, which callers cannot tell from a document without an address.
CString DocumentUrl(IDispatch* document) {
    if (document == nullptr) return CString();
    ComRef<IHTMLDocument2> doc;
    if (FAILED(document->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(doc.put()))))
        return CString();
    BSTR url = nullptr;
    if (FAILED(doc->get_URL(&url))) return CString();
    CString out = BstrText(url);
    // get_URL hands the string over to the caller; out was copied from it, so it can be freed
    // here.
    SysFreeString(url);
    return out;
}

// A frame object as the events name it: the control (top level) or one of its frames' browsers.
class ControlFrame final : public BrowserFrame {
  public:
    // web may be empty when the event's object has no IWebBrowser2; GetRootOuterText then returns
    // false.
    ControlFrame(ComRef<IWebBrowser2> web, bool topLevel)
        : m_web(std::move(web)), m_topLevel(topLevel) {}
    bool IsTopLevel() const override { return m_topLevel; }
    bool GetRootOuterText(CString* text) override {
        text->clear();
        // The property is the document's own: a page's script cannot redefine what the
        // element reports through the object model here.
        ComRef<IDispatch> document;
        // The document is fetched at the time of the call, not when the event fired, so the text
        // is that of whatever document the frame holds by then.
        if (!m_web || FAILED(m_web->get_Document(document.put())) || !document) return false;
        ComRef<IHTMLDocument3> doc3 = document.As<IHTMLDocument3>(IID_IHTMLDocument3);
        ComRef<IHTMLElement> root;
        if (!doc3 || FAILED(doc3->get_documentElement(root.put())) || !root) return false;
        BSTR outer = nullptr;
        if (FAILED(root->get_outerText(&outer))) return false;
        *text = BstrText(outer);
        SysFreeString(outer);
        return true;
    }

  private:
    // A reference of its own, so the frame object can outlive the event that named it.
    ComRef<IWebBrowser2> m_web;
    bool m_topLevel;
};

class Win32Browser;

// The control's container: client site, in-place site and frame, and the document host's UI
// handler (window.external, context menu, keys). Lives as long as the control holds it; Detach
// cuts it off from the browser.
class ControlSite final : public IOleClientSite,
                          public IOleInPlaceSite,
                          public IOleInPlaceFrame,
                          public IDocHostUIHandler {
  public:
    ControlSite(HWND window, Win32Browser* owner) : m_window(window), m_owner(owner) {}
    void Detach() { m_owner = nullptr; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        // Each cast picks one base, since the class inherits IUnknown four times over. IUnknown is
        // answered with the IOleClientSite base each time, because COM identity needs the same
        // pointer on every query.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite))
            *out = static_cast<IOleClientSite*>(this);
        else if (IsEqualIID(iid, IID_IOleWindow) || IsEqualIID(iid, IID_IOleInPlaceSite))
            *out = static_cast<IOleInPlaceSite*>(this);
        else if (IsEqualIID(iid, IID_IOleInPlaceUIWindow) || IsEqualIID(iid, IID_IOleInPlaceFrame))
            *out = static_cast<IOleInPlaceFrame*>(this);
        else if (IsEqualIID(iid, IID_IDocHostUIHandler))
            *out = static_cast<IDocHostUIHandler*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // This one pair overrides the counting of all four interfaces, so they share a single count.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** out) override {
        if (out) *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow (both the in-place site's and the frame's)
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
        if (window == nullptr) return E_POINTER;
        *window = m_window;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame,
                                               IOleInPlaceUIWindow** document, LPRECT position,
                                               LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
        // The frame is this same object. The reference added here belongs to the control, which
        // releases it.
        if (frame) {
            *frame = static_cast<IOleInPlaceFrame*>(this);
            AddRef();
        }
        if (document) *document = nullptr;
        RECT client{};
        ::GetClientRect(m_window, &client);
        // The control gets the container's whole client area, both as its position and as its
        // clip.
        if (position) *position = client;
        if (clip) *clip = client;
        if (info) {
            info->fMDIApp = FALSE;
            info->hwndFrame = m_window;
            info->haccel = nullptr;
            info->cAccelEntries = 0;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }

    // IOleInPlaceUIWindow / IOleInPlaceFrame: no menus, toolbars or status bar of the control's.
    HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override {
        return INPLACE_E_NOTOOLSPACE;
    }
    HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    // IDocHostUIHandler
    HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override {
        return S_OK;  // shown by us: that is, never
    }
    HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO* info) override {
        if (info == nullptr) return E_POINTER;
        info->dwFlags = DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_DISABLE_HELP_MENU;
        info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*,
                                     IOleInPlaceFrame*, IOleInPlaceUIWindow*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE HideUI() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UpdateUI() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG msg, const GUID*, DWORD) override {
        // The developer tools and the context menu's keys never reach the page.
        if (msg != nullptr && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN)) {
            // GetKeyState is negative while the key is down. F10 arrives as WM_SYSKEYDOWN, which
            // is why both key messages are checked above.
            bool shift = ::GetKeyState(VK_SHIFT) < 0;
            if (msg->wParam == VK_F12 || msg->wParam == VK_APPS || (msg->wParam == VK_F10 && shift))
                return S_OK;
        }
        // S_FALSE tells the control that the host did not use the key, so it handles it as usual;
        // S_OK above swallows it.
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE GetOptionKeyPath(LPOLESTR* key, DWORD) override {
        if (key) *key = nullptr;
        // With no key of the host's own, the control keeps its default settings.
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget*, IDropTarget** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** out) override;
    HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD, LPWSTR, LPWSTR* out) override {
        if (out) *out = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE FilterDataObject(IDataObject*, IDataObject** out) override {
        if (out) *out = nullptr;
        return S_FALSE;
    }

  private:
    // Private, so the object can only end through Release; the control may still hold it after the
    // browser lets go.
    ~ControlSite() = default;
    ULONG m_refs = 1;
    HWND m_window;
    // A plain pointer that may be null: the control can keep the site longer than the browser
    // lives, so code here must test it before use.
    Win32Browser* m_owner;
};

// The control's events (DWebBrowserEvents2), passed on to the browser while it is attached.
class ControlEvents final : public IDispatch {
  public:
    explicit ControlEvents(Win32Browser* owner) : m_owner(owner) {}
    void Detach() { m_owner = nullptr; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        // Advise asks the sink for the event interface by its own id. That is a pure dispatch
        // interface, so the IDispatch pointer serves for it.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
            IsEqualIID(iid, DIID_DWebBrowserEvents2)) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                     EXCEPINFO*, UINT*) override;

  private:
    ~ControlEvents() = default;
    ULONG m_refs = 1;
    Win32Browser* m_owner;
};

class Win32Browser final : public BrowserHost {
  public:
    Win32Browser() : m_module(ModulePath()) {}
    // Destroy tests each thing it releases, so running it again after an explicit Destroy or a
    // failed Create does no harm.
    ~Win32Browser() override { Destroy(); }

    void SetExternalDispatch(const std::vector<CString>& methodNames) override {
        // The gate takes the list first because the new object is built from m_gate.Methods();
        // that way the names script can find are those the gate knows.
        m_gate.SetMethods(methodNames);
        // A document that already took the old object keeps it, cut off; the next one gets
        // the new list.
        if (m_external) m_external->Disconnect();
        // The handler captures this as a plain pointer. Disconnect, called above for the previous
        // object and in Destroy for the last one, keeps an object still held by a page from
        // reaching a browser that is gone.
        m_external.reset(ExternalDispatch::Create(
            m_gate.Methods(),
            [this](const CString& method, const CString& argument, IServiceProvider* caller) {
                OnExternalCall(method, argument, caller);
            }));
    }
    void SetAllowedOrigins(const std::vector<CString>& originsOrUrls) override {
        m_gate.SetAllowedOrigins(originsOrUrls);
    }
    // The control's windows are the window's descendants on the UI thread: the window's own
    // message loop offers their mouse messages to the window before dispatching them, so no
    // filter of the browser's is needed (one would offer each message twice).
    void SetInputFilter(BrowserInputFilter) override {}
    void SetRefusalReporter(ScriptRefusalReporter reporter) override {
        m_gate.SetRefusalReporter(std::move(reporter));
    }

    bool Create(void* nativeContainer, BrowserEvents* sink) override;
    void Destroy() override;

    bool PutSilent(bool silent) override {
        if (!m_web || FAILED(m_web->put_Silent(silent ? VARIANT_TRUE : VARIANT_FALSE)))
            return false;
        // Remembered only once the control has accepted it. Without a control the call fails and
        // the old value stays.
        m_silent = silent;
        return true;
    }
    bool GetSilent() const override { return m_silent; }
    bool Navigate2(const CString& url, long flags) override {
        std::optional<long> controlFlags = ControlNavigateFlags(flags);
        // Flags without a counterpart in the control and addresses that are not allowed are turned
        // away before the control sees them.
        if (!controlFlags || !IsPageRequestAllowed(PageRequest::Navigate, url)) return false;
        CString target = ControlResAddress(m_module, url);
        // An empty target means the address has no form of its own for the control, so it is
        // passed on unchanged.
        return NavigateTo(target.empty() ? url : target, *controlFlags);
    }
    bool LoadResourcePage(const CString& uri) override {
        CString target = ControlResAddress(m_module, uri);
        // Unlike Navigate2 there is no fallback here: an address that cannot be mapped is not
        // loaded.
        return !target.empty() && NavigateTo(target, 0);
    }
    bool GoForward() override { return m_web && m_canGoForward && SUCCEEDED(m_web->GoForward()); }
    bool GetBusy() const override {
        VARIANT_BOOL busy = VARIANT_FALSE;
        return m_web && SUCCEEDED(m_web->get_Busy(&busy)) && busy != VARIANT_FALSE;
    }
    CString GetLocationURL() const override {
        BSTR url = nullptr;
        if (!m_web || FAILED(m_web->get_LocationURL(&url))) return CString();
        CString out = BstrText(url);
        SysFreeString(url);
        // Event addresses go through the same conversion, so the two can be compared.
        return CanonicalControlUrl(m_module, out);
    }
    bool DeleteUrlCacheEntry(const CString& url) override {
        return ::DeleteUrlCacheEntryW(url.c_str()) != FALSE;
    }

    // From the site and the event sink.
    IDispatch* External() const { return m_external.get(); }
    IDocHostUIHandler* DocHost() const { return m_site.get(); }
    void OnControlEvent(DISPID id, DISPPARAMS* params);

  private:
    bool NavigateTo(const CString& url, long flags);
    std::shared_ptr<BrowserFrame> FrameOf(IDispatch* frame) const;
    void OnExternalCall(const CString& method, const CString& argument, IServiceProvider* caller);

    CString m_module;
    ExternalCallGate m_gate;
    ControlEventQueue m_queue;
    // Keeps a pointer to m_queue, so it has to stay declared after it.
    ControlEventTranslator m_translator{&m_queue};
    ComRef<ExternalDispatch> m_external;

    HWND m_window = nullptr;
    // True only after OleInitialize succeeded, since each success needs exactly one
    // OleUninitialize.
    bool m_oleInitialized = false;
    ComRef<IOleObject> m_ole;
    ComRef<IWebBrowser2> m_web;
    ComRef<ControlSite> m_site;
    ComRef<ControlEvents> m_events;
    ComRef<IConnectionPoint> m_connection;
    DWORD m_cookie = 0;
    bool m_silent = false;
    // Follows the control's COMMANDSTATECHANGE events; the control is not asked directly.
    bool m_canGoForward = false;
};

HRESULT ControlSite::GetExternal(IDispatch** out) {
    if (out == nullptr) return E_POINTER;
    *out = m_owner != nullptr ? m_owner->External() : nullptr;
    // Without an owner, or before SetExternalDispatch, script finds no host object.
    if (*out == nullptr) return S_FALSE;
    (*out)->AddRef();
    return S_OK;
}

HRESULT ControlEvents::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                              EXCEPINFO*, UINT*) {
    // Held for the call: the window may end the browser from inside an event.
    ComRef<ControlEvents> self(this);
    // The ComRef above takes over a reference without adding one, so this AddRef pays for the
    // Release at the end of its scope. Without it, that Release would take away a reference
    // belonging to someone else.
    AddRef();
    // After Detach the owner is null, and a late event is answered without effect.
    if (m_owner != nullptr) m_owner->OnControlEvent(id, params);
    return S_OK;
}

bool Win32Browser::Create(void* nativeContainer, BrowserEvents* sink) {
    HWND window = static_cast<HWND>(nativeContainer);
    // A browser that already has its control refuses a second Create until Destroy has run.
    if (m_ole || sink == nullptr || window == nullptr || !::IsWindow(window)) return false;
    // In-place activation needs OLE and not just COM. This fails on a thread that has already
    // joined the multithreaded apartment.
    if (FAILED(::OleInitialize(nullptr))) return false;
    m_oleInitialized = true;
    m_window = window;

    RECT client{};
    ::GetClientRect(window, &client);
    bool ok = SUCCEEDED(::CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IOleObject, reinterpret_cast<void**>(m_ole.put())));
    if (ok) {
        m_site.reset(new ControlSite(window, this));
        // The site must be in place before activation, because during DoVerb the control asks it
        // for the parent window, the frame and its position.
        ok = SUCCEEDED(m_ole->SetClientSite(static_cast<IOleClientSite*>(m_site.get())));
    }
    if (ok) {
        // Activation is what creates the control's own window inside the container.
        ok = SUCCEEDED(m_ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr,
                                     static_cast<IOleClientSite*>(m_site.get()), 0, window,
                                     &client));
    }
    if (ok) {
        m_web = m_ole.As<IWebBrowser2>(IID_IWebBrowser2);
        ok = static_cast<bool>(m_web);
    }
    if (ok) {
        ComRef<IConnectionPointContainer> points =
            m_web.As<IConnectionPointContainer>(IID_IConnectionPointContainer);
        m_events.reset(new ControlEvents(this));
        ok = points &&
             SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, m_connection.put())) &&
             SUCCEEDED(m_connection->Advise(m_events.get(), &m_cookie));
    }
    // Any step above may have failed; Destroy releases just what was reached and balances
    // OleInitialize.
    if (!ok) {
        Destroy();
        return false;
    }
    // Dropping a file on the page would navigate to it.
    m_web->put_RegisterAsDropTarget(VARIANT_FALSE);
    // m_silent survives Destroy, so a control created again starts with the last accepted value.
    m_web->put_Silent(m_silent ? VARIANT_TRUE : VARIANT_FALSE);
    if (ComRef<IOleInPlaceObject> inPlace = m_ole.As<IOleInPlaceObject>(IID_IOleInPlaceObject))
        inPlace->SetObjectRects(&client, &client);

    // Done last, when nothing can fail any more, so a failed Create never hands the sink to the
    // queue.
    m_queue.Start(sink);
    return true;
}

void Win32Browser::Destroy() {
    // All ways back into the browser are cut first, because Stop and Close below can make the
    // control call its site and event sink while the browser is half taken down.
    m_queue.Stop();
    // The object stays cut off afterwards. A browser created again needs a new SetExternalDispatch
    // before calls from script arrive.
    if (m_external) m_external->Disconnect();
    if (m_events) m_events->Detach();
    if (m_site) m_site->Detach();
    // The cookie is nonzero only after a successful Advise. Unadvise makes the control drop its
    // reference to the sink.
    if (m_connection && m_cookie != 0) m_connection->Unadvise(m_cookie);
    m_cookie = 0;
    m_connection.reset();
    if (m_web) m_web->Stop();
    if (m_ole) {
        m_ole->Close(OLECLOSE_NOSAVE);
        // Makes the control release the site, which holds a reference of its own until then.
        m_ole->SetClientSite(nullptr);
    }
    m_web.reset();
    m_ole.reset();
    m_site.reset();
    m_events.reset();
    m_window = nullptr;
    m_canGoForward = false;
    // Comes after the interface pointers are released, since they must not be used or released
    // once OLE is shut down.
    if (m_oleInitialized) ::OleUninitialize();
    m_oleInitialized = false;
}

bool Win32Browser::NavigateTo(const CString& url, long flags) {
    if (!m_web) return false;
    VARIANT address;
    VariantInit(&address);
    V_VT(&address) = VT_BSTR;
    V_BSTR(&address) = SysAllocString(url.c_str());
    VARIANT navFlags;
    VariantInit(&navFlags);
    V_VT(&navFlags) = VT_I4;
    V_I4(&navFlags) = flags;
    VARIANT none;
    VariantInit(&none);
    // The empty variants stand for no target frame, no post data and no extra headers. Success
    // only means the control accepted the request; the outcome arrives later through the events.
    HRESULT hr = m_web->Navigate2(&address, &navFlags, &none, &none, &none);
    // Frees the address string; the other variants own nothing.
    VariantClear(&address);
    return SUCCEEDED(hr);
}

std::shared_ptr<BrowserFrame> Win32Browser::FrameOf(IDispatch* frame) const {
    if (frame == nullptr) return nullptr;
    ComRef<IWebBrowser2> web;
    frame->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(web.put()));
    // Events name frames by object, so the top level is recognised by COM identity with the
    // control itself.
    bool top = SameObject(frame, m_web.get());
    return std::make_shared<ControlFrame>(std::move(web), top);
}

void Win32Browser::OnControlEvent(DISPID id, DISPPARAMS* params) {
    switch (id) {
        // Also raised for links and frames inside the page, so this check covers navigation that
        // did not come through Navigate2.
        case DISPID_BEFORENAVIGATE2:  // (pDisp, URL, Flags, TargetFrameName, PostData, Headers,
                                      // Cancel)
            if (!IsPageRequestAllowed(PageRequest::Navigate, EventText(params, 1)))
                EventCancel(params, 6);
            break;
        case DISPID_NEWWINDOW2:  // (ppDisp, Cancel): no address given
            if (!IsPageRequestAllowed(PageRequest::NewWindow, CString())) EventCancel(params, 1);
            break;
        case DISPID_NEWWINDOW3:  // (ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl)
            if (!IsPageRequestAllowed(PageRequest::NewWindow, EventText(params, 4)))
                EventCancel(params, 1);
            break;
        case DISPID_NAVIGATECOMPLETE2:  // (pDisp, URL)
            m_translator.NavigateComplete(FrameOf(EventDispatch(params, 0)),
                                          CanonicalControlUrl(m_module, EventText(params, 1)));
            break;
        case DISPID_DOCUMENTCOMPLETE:  // (pDisp, URL)
            m_translator.DocumentComplete(FrameOf(EventDispatch(params, 0)),
                                          CanonicalControlUrl(m_module, EventText(params, 1)));
            break;
        // Cancelling here keeps the control from showing its own error page. The translator
        // decides, given whether the failure is the top level's and whether the browser is silent.
        case DISPID_NAVIGATEERROR: {  // (pDisp, URL, Frame, StatusCode, Cancel)
            bool top = SameObject(EventDispatch(params, 0), m_web.get());
            if (m_translator.NavigateError(top, CanonicalControlUrl(m_module, EventText(params, 1)),
                                           m_silent))
                EventCancel(params, 4);
            break;
        }
        case DISPID_COMMANDSTATECHANGE:  // (Command, Enable)
            // Changes to other commands, such as going back, are ignored.
            if (EventLong(params, 0) == CSC_NAVIGATEFORWARD)
                m_canGoForward = EventLong(params, 1) != 0;
            break;
        default:
            break;
    }
}

void Win32Browser::OnExternalCall(const CString& method, const CString& argument,
                                  IServiceProvider* caller) {
    // Nothing is delivered outside the time between a successful Create and Destroy.
    if (!m_web || !m_queue.Started()) return;
    ControlCaller who;
    ComRef<IDispatch> document;
    if (SUCCEEDED(m_web->get_Document(document.put())) && document) {
        // The top address comes from the control's own document, not from anything the calling
        // script passes in.
        who.topUrl = DocumentUrl(document.get());
        ComRef<IHTMLDocument2> doc = document.As<IHTMLDocument2>(IID_IHTMLDocument2);
        ComRef<IHTMLFramesCollection2> frames;
        // A page without frames gives 0. If any step of the count fails the result is 1, so an
        // unreadable page never looks like one without frames.
        long count = 0;
        // Frames that cannot be counted could be any number.
        who.topFrameCount = doc && SUCCEEDED(doc->get_frames(frames.put())) && frames &&
                                    SUCCEEDED(frames->get_length(&count))
                                ? count
                                : 1;
    }
    ComRef<IHTMLWindow2> window;
    // The script engine's service provider names the window whose script is calling. A call
    // through plain Invoke has no caller, and the window fields then keep their defaults.
    if (caller != nullptr &&
        SUCCEEDED(caller->QueryService(SID_SHTMLWindow, IID_IHTMLWindow2,
                                       reinterpret_cast<void**>(window.put()))) &&
        window) {
        who.windowKnown = true;
        ComRef<IHTMLDocument2> own;
        if (SUCCEEDED(window->get_document(own.put())) && own)
            who.windowUrl = DocumentUrl(own.get());
        // A window of another origin may refuse to name its top: then it is not the top.
        ComRef<IHTMLWindow2> top;
        who.windowIsTop =
            SUCCEEDED(window->get_top(top.put())) && SameObject(top.get(), window.get());
    }
    ExternalCall call = DescribeControlCall(m_module, method, argument, who);
    // Checked against the address at the moment of the call. A refused call ends here, yet script
    // still sees success, because the handler returns nothing to ExternalDispatch::Call.
    if (!m_gate.Admit(call, GetLocationURL())) return;
    // The lambda holds a copy of the call, so it does not depend on this method's locals when it
    // runs.
    m_queue.Deliver([call](BrowserEvents* sink) {
        sink->OnExternalCall(call.method, call.argument, call.origin, call.href);
    });
}

}  // namespace

std::unique_ptr<BrowserHost> CreateWin32Browser() {
    return std::make_unique<Win32Browser>();
}

// The pointer is borrowed, and since it passes through void* it must be cast back to exactly
// IDocHostUIHandler*. It is null for another kind of BrowserHost, before Create and after Destroy.
void* Win32BrowserDocHost(BrowserHost* browser) {
    auto* own = dynamic_cast<Win32Browser*>(browser);
    return own != nullptr ? own->DocHost() : nullptr;
}
