#include "platform/browser/webkit/WebKitBrowser.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/browser/ExternalScript.h"
#include "platform/browser/OriginPolicy.h"
#include "platform/browser/PageRequests.h"
#include "platform/browser/webkit/GObjectPtr.h"
#include "platform/browser/webkit/InputRouter.h"
#include "platform/browser/webkit/ResScheme.h"
#include "platform/text/Ansi.h"

namespace {

// Long enough for a web process under load; a hung one must not hang the window for good.
constexpr guint kTextReadDeadlineMs = 5000;

// A null text (no address yet) is an empty one.
CString FromUtf8OrEmpty(const char* text) {
    return text != nullptr ? FromUtf8(text) : CString();
}

CString StringProperty(JSCValue* object, const char* name) {
    GObjectPtr<JSCValue> value(jsc_value_object_get_property(object, name));
    if (!value || !jsc_value_is_string(value.get())) return CString();
    GCharPtr text(jsc_value_to_string(value.get()));
    return FromUtf8OrEmpty(text.get());
}

// Kept on the heap and shared with the callbacks: a reply that comes after the deadline (or after
// the browser is gone) writes here and nowhere else.
struct TextRead {
    bool done = false;
    bool timedOut = false;
    bool ok = false;
    std::string text;
};
using TextReadRef = std::shared_ptr<TextRead>;

void DeleteTextReadRef(gpointer data) {
    delete static_cast<TextReadRef*>(data);
}

void OnTextRead(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<TextReadRef> read(static_cast<TextReadRef*>(data));
    GError* rawError = nullptr;
    GObjectPtr<JSCValue> value(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &rawError));
    GErrorPtr error(rawError);
    if (value && jsc_value_is_string(value.get())) {
        GCharPtr text(jsc_value_to_string(value.get()));
        (*read)->text = text.get();
        (*read)->ok = true;
    }
    (*read)->done = true;
}

gboolean OnTextReadDeadline(gpointer data) {
    (*static_cast<TextReadRef*>(data))->timedOut = true;
    return G_SOURCE_REMOVE;
}

class WebKitBrowser;

// The top-level document as the events name it.
class ViewFrame : public BrowserFrame {
  public:
    explicit ViewFrame(WebKitBrowser* owner) : m_owner(owner) {}
    bool GetRootOuterText(CString* text) override;
    bool IsTopLevel() const override { return true; }

  private:
    WebKitBrowser* m_owner;
};

class WebKitBrowser final : public BrowserHost {
  public:
    explicit WebKitBrowser(BrowserResourceResolver resolver) : m_resolver(std::move(resolver)) {}
    ~WebKitBrowser() override { Destroy(); }

    void SetExternalDispatch(const std::vector<CString>& methodNames) override {
        m_gate.SetMethods(methodNames);
        InstallScripts();
    }
    void SetAllowedOrigins(const std::vector<CString>& originsOrUrls) override {
        m_gate.SetAllowedOrigins(originsOrUrls);
    }
    void SetInputFilter(BrowserInputFilter filter) override {
        m_input.SetFilter(std::move(filter));
    }
    void SetRefusalReporter(ScriptRefusalReporter reporter) override {
        m_gate.SetRefusalReporter(std::move(reporter));
    }

    bool Create(void* nativeContainer, BrowserEvents* sink) override;
    void TrustCertificateForHost(const std::string& pem, const CString& host) override;
    bool GetBusy() const override {
        return m_view != nullptr && webkit_web_view_is_loading(WEBKIT_WEB_VIEW(m_view));
    }
    void Destroy() override;

    bool PutSilent(bool silent) override {
        if (m_view == nullptr) return false;
        m_silent = silent;
        return true;
    }
    bool GetSilent() const override { return m_silent; }
    bool Navigate2(const CString& url, long flags) override;
    bool LoadResourcePage(const CString& uri) override { return Load(uri); }
    bool GoForward() override;
    CString GetLocationURL() const override {
        return m_view != nullptr ? FromUtf8OrEmpty(webkit_web_view_get_uri(View())) : CString();
    }
    bool DeleteUrlCacheEntry(const CString&) override { return false; }

    bool ReadRootOuterText(CString* text);

  private:
    WebKitWebView* View() const { return WEBKIT_WEB_VIEW(m_view); }
    bool Load(const CString& url);
    void InstallScripts();

    // Events go through here: straight to the sink when nothing else is going on, otherwise
    // queued and delivered from the main loop in arrival order.
    void Deliver(std::function<void(BrowserEvents*)> event);
    void ScheduleFlush();
    static gboolean FlushThunk(gpointer self);
    void Flush();

    static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer self);
    static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer);
    static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) {
        return TRUE;
    }
    static void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self);

    BrowserResourceResolver m_resolver;
    ExternalCallGate m_gate;
    InputRouter m_input;
    ViewFrame m_frame{this};

    GObjectPtr<WebKitWebContext> m_context;
    GObjectPtr<WebKitUserContentManager> m_content;
    GtkWidget* m_view = nullptr;  // one reference of ours besides the container's
    std::vector<gulong> m_viewHandlers;
    gulong m_messageHandler = 0;
    BrowserEvents* m_sink = nullptr;

    bool m_silent = false;
    bool m_loadFailed = false;
    bool m_loadCancelled = false;
    CString m_failedUri;
    CString m_committedUri;
    std::vector<std::pair<std::string, std::string>> m_trusted;
    void ApplyTrust(const std::string& pem, const std::string& host);

    bool m_reading = false;     // waiting for the web process in ReadRootOuterText
    bool m_delivering = false;  // inside a sink call
    std::deque<std::function<void(BrowserEvents*)>> m_pending;
    guint m_flushSource = 0;
    // Lets a nested wait notice that the browser was destroyed under it.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

void WebKitBrowser::TrustCertificateForHost(const std::string& pem, const CString& host) {
    m_trusted.emplace_back(pem, ToUtf8(host));
    if (m_context) ApplyTrust(pem, ToUtf8(host));
}

void WebKitBrowser::ApplyTrust(const std::string& pem, const std::string& host) {
    GError* error = nullptr;
    GTlsCertificate* cert = g_tls_certificate_new_from_pem(pem.c_str(), -1, &error);
    if (!cert) {
        if (error) g_error_free(error);
        return;
    }
    webkit_web_context_allow_tls_certificate_for_host(m_context.get(), cert, host.c_str());
    g_object_unref(cert);
}

bool ViewFrame::GetRootOuterText(CString* text) {
    return m_owner->ReadRootOuterText(text);
}

bool WebKitBrowser::Create(void* nativeContainer, BrowserEvents* sink) {
    if (m_view != nullptr || sink == nullptr || nativeContainer == nullptr) return false;
    if (gdk_display_get_default() == nullptr || !GTK_IS_CONTAINER(nativeContainer)) return false;

    GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new_ephemeral());
    m_context.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    webkit_web_context_set_cache_model(m_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    RegisterResScheme(m_context.get(), m_resolver);
    for (const auto& [pem, host] : m_trusted) ApplyTrust(pem, host);

    m_content.reset(webkit_user_content_manager_new());
    m_messageHandler = g_signal_connect(
        m_content.get(), (std::string("script-message-received::") + kBridgeHandler).c_str(),
        G_CALLBACK(OnScriptMessage), this);
    webkit_user_content_manager_register_script_message_handler_in_world(
        m_content.get(), kBridgeHandler, kBridgeWorld);
    InstallScripts();

    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_enable_page_cache(settings.get(), FALSE);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);

    m_view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(),
                                     "user-content-manager", m_content.get(), "settings",
                                     settings.get(), nullptr));
    g_object_ref_sink(m_view);
    m_viewHandlers = {
        g_signal_connect(m_view, "load-changed", G_CALLBACK(OnLoadChanged), this),
        g_signal_connect(m_view, "load-failed", G_CALLBACK(OnLoadFailed), this),
        g_signal_connect(m_view, "script-dialog", G_CALLBACK(OnScriptDialog), this),
        g_signal_connect(m_view, "context-menu", G_CALLBACK(OnContextMenu), this),
        g_signal_connect(m_view, "decide-policy", G_CALLBACK(OnDecidePolicy), this),
    };
    // "create" stays unconnected as well: its default answer, no view, opens no window.
    m_input.Attach(m_view);
    m_sink = sink;

    gtk_container_add(GTK_CONTAINER(nativeContainer), m_view);
    gtk_widget_show(m_view);
    return true;
}

void WebKitBrowser::Destroy() {
    // Anything still waiting on the old view must no longer reach this object's members.
    m_alive = std::make_shared<int>(0);
    m_sink = nullptr;
    m_pending.clear();
    m_reading = false;
    m_delivering = false;
    if (m_flushSource != 0) g_source_remove(m_flushSource);
    m_flushSource = 0;
    if (m_view == nullptr) return;
    m_input.Detach();
    for (gulong id : m_viewHandlers) g_signal_handler_disconnect(m_view, id);
    m_viewHandlers.clear();
    if (m_messageHandler != 0) g_signal_handler_disconnect(m_content.get(), m_messageHandler);
    m_messageHandler = 0;
    webkit_web_view_stop_loading(View());
    GtkWidget* parent = gtk_widget_get_parent(m_view);
    if (parent != nullptr) gtk_container_remove(GTK_CONTAINER(parent), m_view);
    g_object_unref(m_view);
    m_view = nullptr;
    m_content.reset();
    m_context.reset();
}

void WebKitBrowser::InstallScripts() {
    if (!m_content) return;
    webkit_user_content_manager_remove_all_scripts(m_content.get());
    std::string page = ExternalPageScript(m_gate.Methods());
    std::string bridge = ExternalBridgeScript();
    WebKitUserScript* pageScript =
        webkit_user_script_new(page.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    WebKitUserScript* bridgeScript = webkit_user_script_new_for_world(
        bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_content.get(), pageScript);
    webkit_user_content_manager_add_script(m_content.get(), bridgeScript);
    webkit_user_script_unref(pageScript);
    webkit_user_script_unref(bridgeScript);
}

bool WebKitBrowser::Load(const CString& url) {
    if (m_view == nullptr || OriginOfUrl(url).empty()) return false;
    webkit_web_view_load_uri(View(), ToUtf8(url).c_str());
    return true;
}

bool WebKitBrowser::Navigate2(const CString& url, long flags) {
    // Only the top-level document can be the target: there is no second window to open.
    if ((flags & navOpenInNewWindow) != 0) return false;
    return Load(url);
}

bool WebKitBrowser::GoForward() {
    if (m_view == nullptr || !webkit_web_view_can_go_forward(View())) return false;
    webkit_web_view_go_forward(View());
    return true;
}

bool WebKitBrowser::ReadRootOuterText(CString* text) {
    text->clear();
    // A read started from inside another read's wait (a timer of the window, say) would keep the
    // outer one waiting behind it: refuse it instead.
    if (m_view == nullptr || m_reading) return false;

    std::weak_ptr<int> alive = m_alive;
    auto read = std::make_shared<TextRead>();
    m_reading = true;
    // Our own script world: a page can redefine outerText for its own scripts, not for ours.
    webkit_web_view_evaluate_javascript(
        View(), "document.documentElement ? document.documentElement.outerText : null", -1,
        kBridgeWorld, nullptr, nullptr, OnTextRead, new TextReadRef(read));
    guint deadline = g_timeout_add_full(G_PRIORITY_DEFAULT, kTextReadDeadlineMs, OnTextReadDeadline,
                                        new TextReadRef(read), DeleteTextReadRef);
    // The nested loop also dispatches the view's other signals; Deliver holds their events back
    // while m_reading is set.
    while (!read->done && !read->timedOut) g_main_context_iteration(nullptr, TRUE);
    if (!read->timedOut) g_source_remove(deadline);
    if (alive.expired()) return false;
    m_reading = false;
    if (!m_pending.empty()) ScheduleFlush();
    if (!read->ok) return false;
    *text = FromUtf8OrEmpty(read->text.c_str());
    return true;
}

void WebKitBrowser::Deliver(std::function<void(BrowserEvents*)> event) {
    if (m_sink == nullptr) return;
    m_pending.push_back(std::move(event));
    if (m_reading || m_delivering) {
        ScheduleFlush();
        return;
    }
    Flush();
}

void WebKitBrowser::ScheduleFlush() {
    if (m_flushSource == 0) m_flushSource = g_idle_add(FlushThunk, this);
}

gboolean WebKitBrowser::FlushThunk(gpointer self) {
    auto* browser = static_cast<WebKitBrowser*>(self);
    browser->m_flushSource = 0;
    browser->Flush();
    return G_SOURCE_REMOVE;
}

void WebKitBrowser::Flush() {
    // Still inside a read or an event: the end of that will schedule the flush again.
    if (m_reading || m_delivering) return;
    std::weak_ptr<int> alive = m_alive;
    while (!m_pending.empty() && m_sink != nullptr) {
        auto event = std::move(m_pending.front());
        m_pending.pop_front();
        m_delivering = true;
        event(m_sink);
        // The sink may have destroyed the browser (the window closed).
        if (alive.expired()) return;
        m_delivering = false;
        // The sink may have started a read that left us with the idle flush scheduled: fine,
        // it finds the queue empty or continues where this loop stops.
    }
}

void WebKitBrowser::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* browser = static_cast<WebKitBrowser*>(self);
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            browser->m_loadFailed = false;
            browser->m_loadCancelled = false;
            browser->m_committedUri.clear();
            break;
        case WEBKIT_LOAD_COMMITTED: {
            CString url = FromUtf8OrEmpty(webkit_web_view_get_uri(view));
            browser->m_committedUri = url;
            BrowserFrame* frame = &browser->m_frame;
            browser->Deliver(
                [frame, url](BrowserEvents* sink) { sink->OnNavigateComplete(frame, url); });
            break;
        }
        case WEBKIT_LOAD_FINISHED: {
            // A load cut short by the next navigation completes nothing: the next one will.
            if (browser->m_loadCancelled) break;
            // After a failure the view still reports the page shown before; the address that
            // failed is the one the window asked for.
            BrowserFrame* frame = browser->m_loadFailed ? nullptr : &browser->m_frame;
            // Nor does the view's address name this load once the window has asked for the next
            // one: it already reports the next address. The committed one is this load's.
            CString url = browser->m_loadFailed ? browser->m_failedUri : browser->m_committedUri;
            if (url.empty()) url = FromUtf8OrEmpty(webkit_web_view_get_uri(view));
            browser->Deliver(
                [frame, url](BrowserEvents* sink) { sink->OnDocumentComplete(frame, url); });
            break;
        }
        default:
            break;
    }
}

gboolean WebKitBrowser::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                     gpointer self) {
    auto* browser = static_cast<WebKitBrowser*>(self);
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
        browser->m_loadCancelled = true;
        return TRUE;
    }
    browser->m_loadFailed = true;
    browser->m_failedUri = FromUtf8OrEmpty(uri);
    // Silent: no built-in error page; the window decides what to show.
    return browser->m_silent ? TRUE : FALSE;
}

gboolean WebKitBrowser::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer) {
    PageRequest request;
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
            request = PageRequest::Navigate;
            break;
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            request = PageRequest::NewWindow;
            break;
        default:
            return FALSE;  // responses: WebKit's own answer
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* uriRequest = webkit_navigation_action_get_request(action);
    const gchar* uri = uriRequest ? webkit_uri_request_get_uri(uriRequest) : nullptr;
    if (IsPageRequestAllowed(request, FromUtf8OrEmpty(uri))) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean WebKitBrowser::OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
    auto* browser = static_cast<WebKitBrowser*>(self);
    if (!browser->m_silent) return FALSE;
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
            break;
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            // Nobody can be asked: the window's own navigation must go ahead.
            webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
            break;
        default:
            break;
    }
    return TRUE;
}

void WebKitBrowser::OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                    gpointer self) {
    auto* browser = static_cast<WebKitBrowser*>(self);
    JSCValue* message = webkit_javascript_result_get_js_value(result);
    if (message == nullptr || !jsc_value_is_object(message)) return;
    ExternalCall call;
    call.method = StringProperty(message, "method");
    call.argument = StringProperty(message, "argument");
    call.origin = StringProperty(message, "origin");
    call.href = StringProperty(message, "href");
    GObjectPtr<JSCValue> top(jsc_value_object_get_property(message, "top"));
    call.topLevel = top && jsc_value_is_boolean(top.get()) && jsc_value_to_boolean(top.get());

    CString shown = browser->m_view != nullptr
                        ? FromUtf8OrEmpty(webkit_web_view_get_uri(browser->View()))
                        : CString();
    if (!browser->m_gate.Admit(call, shown)) return;
    browser->Deliver([call](BrowserEvents* sink) {
        sink->OnExternalCall(call.method, call.argument, call.origin, call.href);
    });
}

}  // namespace

std::unique_ptr<BrowserHost> CreateWebKitBrowser(BrowserResourceResolver resolver) {
    return std::make_unique<WebKitBrowser>(std::move(resolver));
}
