#include "platform/browser/WebKitBrowser.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/browser/ExternalScript.h"
#include "platform/browser/GObjectPtr.h"
#include "platform/browser/InputRouter.h"
#include "platform/browser/OriginPolicy.h"
#include "platform/browser/ResScheme.h"
#include "platform/text/Ansi.h"

namespace {

// Long enough for a web process under load; a hung one must not hang the window for good.
constexpr guint kTextReadDeadlineMs = 5000;

CString FromUtf8(const char* text) {
    return text != nullptr ? NativeToPath(text) : CString();
}

CString StringProperty(JSCValue* object, const char* name) {
    GObjectPtr<JSCValue> value(jsc_value_object_get_property(object, name));
    if (!value || !jsc_value_is_string(value.get())) return CString();
    GCharPtr text(jsc_value_to_string(value.get()));
    return FromUtf8(text.get());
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
    explicit ViewFrame(WebKitBrowser* owner) : owner_(owner) {}
    bool GetRootOuterText(CString* text) override;
    bool IsTopLevel() const override { return true; }

  private:
    WebKitBrowser* owner_;
};

class WebKitBrowser final : public BrowserHost {
  public:
    explicit WebKitBrowser(BrowserResourceResolver resolver) : resolver_(std::move(resolver)) {}
    ~WebKitBrowser() override { Destroy(); }

    void SetExternalDispatch(const std::vector<CString>& methodNames) override {
        gate_.SetMethods(methodNames);
        InstallScripts();
    }
    void SetAllowedOrigins(const std::vector<CString>& originsOrUrls) override {
        gate_.SetAllowedOrigins(originsOrUrls);
    }
    void SetInputFilter(BrowserInputFilter filter) override { input_.SetFilter(std::move(filter)); }

    bool Create(void* nativeContainer, BrowserEvents* sink) override;
    void TrustCertificateForHost(const std::string& pem, const CString& host) override;
    bool GetBusy() const override {
        return view_ != nullptr && webkit_web_view_is_loading(WEBKIT_WEB_VIEW(view_));
    }
    void Destroy() override;

    bool PutSilent(bool silent) override {
        if (view_ == nullptr) return false;
        silent_ = silent;
        return true;
    }
    bool GetSilent() const override { return silent_; }
    bool Navigate2(const CString& url, long flags) override;
    bool LoadResourcePage(const CString& uri) override { return Load(uri); }
    bool GoForward() override;
    CString GetLocationURL() const override {
        return view_ != nullptr ? FromUtf8(webkit_web_view_get_uri(View())) : CString();
    }
    bool DeleteUrlCacheEntry(const CString&) override { return false; }

    bool ReadRootOuterText(CString* text);

  private:
    WebKitWebView* View() const { return WEBKIT_WEB_VIEW(view_); }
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
    static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) {
        return TRUE;
    }
    static void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self);

    BrowserResourceResolver resolver_;
    ExternalCallGate gate_;
    InputRouter input_;
    ViewFrame frame_{this};

    GObjectPtr<WebKitWebContext> context_;
    GObjectPtr<WebKitUserContentManager> content_;
    GtkWidget* view_ = nullptr;  // one reference of ours besides the container's
    std::vector<gulong> viewHandlers_;
    gulong messageHandler_ = 0;
    BrowserEvents* sink_ = nullptr;

    bool silent_ = false;
    bool loadFailed_ = false;
    bool loadCancelled_ = false;
    CString failedUri_;
    CString committedUri_;
    std::vector<std::pair<std::string, std::string>> trusted_;
    void ApplyTrust(const std::string& pem, const std::string& host);

    bool reading_ = false;     // waiting for the web process in ReadRootOuterText
    bool delivering_ = false;  // inside a sink call
    std::deque<std::function<void(BrowserEvents*)>> pending_;
    guint flushSource_ = 0;
    // Lets a nested wait notice that the browser was destroyed under it.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

void WebKitBrowser::TrustCertificateForHost(const std::string& pem, const CString& host) {
    trusted_.emplace_back(pem, PathToNative(host));
    if (context_) ApplyTrust(pem, PathToNative(host));
}

void WebKitBrowser::ApplyTrust(const std::string& pem, const std::string& host) {
    GError* error = nullptr;
    GTlsCertificate* cert = g_tls_certificate_new_from_pem(pem.c_str(), -1, &error);
    if (!cert) {
        if (error) g_error_free(error);
        return;
    }
    webkit_web_context_allow_tls_certificate_for_host(context_.get(), cert, host.c_str());
    g_object_unref(cert);
}

bool ViewFrame::GetRootOuterText(CString* text) {
    return owner_->ReadRootOuterText(text);
}

bool WebKitBrowser::Create(void* nativeContainer, BrowserEvents* sink) {
    if (view_ != nullptr || sink == nullptr || nativeContainer == nullptr) return false;
    if (gdk_display_get_default() == nullptr || !GTK_IS_CONTAINER(nativeContainer)) return false;

    GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new_ephemeral());
    context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    RegisterResScheme(context_.get(), resolver_);
    for (const auto& [pem, host] : trusted_) ApplyTrust(pem, host);

    content_.reset(webkit_user_content_manager_new());
    messageHandler_ = g_signal_connect(
        content_.get(), (std::string("script-message-received::") + kBridgeHandler).c_str(),
        G_CALLBACK(OnScriptMessage), this);
    webkit_user_content_manager_register_script_message_handler_in_world(
        content_.get(), kBridgeHandler, kBridgeWorld);
    InstallScripts();

    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_enable_page_cache(settings.get(), FALSE);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);

    view_ = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                    "user-content-manager", content_.get(), "settings",
                                    settings.get(), nullptr));
    g_object_ref_sink(view_);
    viewHandlers_ = {
        g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this),
        g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this),
        g_signal_connect(view_, "script-dialog", G_CALLBACK(OnScriptDialog), this),
        g_signal_connect(view_, "context-menu", G_CALLBACK(OnContextMenu), this),
    };
    // "create" stays unconnected: its default answer, no view, is what blocks window.open.
    input_.Attach(view_);
    sink_ = sink;

    gtk_container_add(GTK_CONTAINER(nativeContainer), view_);
    gtk_widget_show(view_);
    return true;
}

void WebKitBrowser::Destroy() {
    // Anything still waiting on the old view must no longer reach this object's members.
    alive_ = std::make_shared<int>(0);
    sink_ = nullptr;
    pending_.clear();
    reading_ = false;
    delivering_ = false;
    if (flushSource_ != 0) g_source_remove(flushSource_);
    flushSource_ = 0;
    if (view_ == nullptr) return;
    input_.Detach();
    for (gulong id : viewHandlers_) g_signal_handler_disconnect(view_, id);
    viewHandlers_.clear();
    if (messageHandler_ != 0) g_signal_handler_disconnect(content_.get(), messageHandler_);
    messageHandler_ = 0;
    webkit_web_view_stop_loading(View());
    GtkWidget* parent = gtk_widget_get_parent(view_);
    if (parent != nullptr) gtk_container_remove(GTK_CONTAINER(parent), view_);
    g_object_unref(view_);
    view_ = nullptr;
    content_.reset();
    context_.reset();
}

void WebKitBrowser::InstallScripts() {
    if (!content_) return;
    webkit_user_content_manager_remove_all_scripts(content_.get());
    std::string page = ExternalPageScript(gate_.Methods());
    std::string bridge = ExternalBridgeScript();
    WebKitUserScript* pageScript =
        webkit_user_script_new(page.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    WebKitUserScript* bridgeScript = webkit_user_script_new_for_world(
        bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_.get(), pageScript);
    webkit_user_content_manager_add_script(content_.get(), bridgeScript);
    webkit_user_script_unref(pageScript);
    webkit_user_script_unref(bridgeScript);
}

bool WebKitBrowser::Load(const CString& url) {
    if (view_ == nullptr || OriginOfUrl(url).empty()) return false;
    webkit_web_view_load_uri(View(), PathToNative(url).c_str());
    return true;
}

bool WebKitBrowser::Navigate2(const CString& url, long flags) {
    // Only the top-level document can be the target: there is no second window to open.
    if ((flags & navOpenInNewWindow) != 0) return false;
    return Load(url);
}

bool WebKitBrowser::GoForward() {
    if (view_ == nullptr || !webkit_web_view_can_go_forward(View())) return false;
    webkit_web_view_go_forward(View());
    return true;
}

bool WebKitBrowser::ReadRootOuterText(CString* text) {
    text->clear();
    // A read started from inside another read's wait (a timer of the window, say) would keep the
    // outer one waiting behind it: refuse it instead.
    if (view_ == nullptr || reading_) return false;

    std::weak_ptr<int> alive = alive_;
    auto read = std::make_shared<TextRead>();
    reading_ = true;
    // Our own script world: a page can redefine outerText for its own scripts, not for ours.
    webkit_web_view_evaluate_javascript(
        View(), "document.documentElement ? document.documentElement.outerText : null", -1,
        kBridgeWorld, nullptr, nullptr, OnTextRead, new TextReadRef(read));
    guint deadline = g_timeout_add_full(G_PRIORITY_DEFAULT, kTextReadDeadlineMs, OnTextReadDeadline,
                                        new TextReadRef(read), DeleteTextReadRef);
    // The nested loop also dispatches the view's other signals; Deliver holds their events back
    // while reading_ is set.
    while (!read->done && !read->timedOut) g_main_context_iteration(nullptr, TRUE);
    if (!read->timedOut) g_source_remove(deadline);
    if (alive.expired()) return false;
    reading_ = false;
    if (!pending_.empty()) ScheduleFlush();
    if (!read->ok) return false;
    *text = FromUtf8(read->text.c_str());
    return true;
}

void WebKitBrowser::Deliver(std::function<void(BrowserEvents*)> event) {
    if (sink_ == nullptr) return;
    pending_.push_back(std::move(event));
    if (reading_ || delivering_) {
        ScheduleFlush();
        return;
    }
    Flush();
}

void WebKitBrowser::ScheduleFlush() {
    if (flushSource_ == 0) flushSource_ = g_idle_add(FlushThunk, this);
}

gboolean WebKitBrowser::FlushThunk(gpointer self) {
    auto* browser = static_cast<WebKitBrowser*>(self);
    browser->flushSource_ = 0;
    browser->Flush();
    return G_SOURCE_REMOVE;
}

void WebKitBrowser::Flush() {
    // Still inside a read or an event: the end of that will schedule the flush again.
    if (reading_ || delivering_) return;
    std::weak_ptr<int> alive = alive_;
    while (!pending_.empty() && sink_ != nullptr) {
        auto event = std::move(pending_.front());
        pending_.pop_front();
        delivering_ = true;
        event(sink_);
        // The sink may have destroyed the browser (the window closed).
        if (alive.expired()) return;
        delivering_ = false;
        // The sink may have started a read that left us with the idle flush scheduled: fine,
        // it finds the queue empty or continues where this loop stops.
    }
}

void WebKitBrowser::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* browser = static_cast<WebKitBrowser*>(self);
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            browser->loadFailed_ = false;
            browser->loadCancelled_ = false;
            browser->committedUri_.clear();
            break;
        case WEBKIT_LOAD_COMMITTED: {
            CString url = FromUtf8(webkit_web_view_get_uri(view));
            browser->committedUri_ = url;
            BrowserFrame* frame = &browser->frame_;
            browser->Deliver(
                [frame, url](BrowserEvents* sink) { sink->OnNavigateComplete(frame, url); });
            break;
        }
        case WEBKIT_LOAD_FINISHED: {
            // A load cut short by the next navigation completes nothing: the next one will.
            if (browser->loadCancelled_) break;
            // After a failure the view still reports the page shown before; the address that
            // failed is the one the window asked for.
            BrowserFrame* frame = browser->loadFailed_ ? nullptr : &browser->frame_;
            // Nor does the view's address name this load once the window has asked for the next
            // one: it already reports the next address. The committed one is this load's.
            CString url = browser->loadFailed_ ? browser->failedUri_ : browser->committedUri_;
            if (url.empty()) url = FromUtf8(webkit_web_view_get_uri(view));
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
        browser->loadCancelled_ = true;
        return TRUE;
    }
    browser->loadFailed_ = true;
    browser->failedUri_ = FromUtf8(uri);
    // Silent: no built-in error page; the window decides what to show.
    return browser->silent_ ? TRUE : FALSE;
}

gboolean WebKitBrowser::OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
    auto* browser = static_cast<WebKitBrowser*>(self);
    if (!browser->silent_) return FALSE;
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

    CString shown =
        browser->view_ != nullptr ? FromUtf8(webkit_web_view_get_uri(browser->View())) : CString();
    if (!browser->gate_.Admit(call, shown)) return;
    browser->Deliver([call](BrowserEvents* sink) {
        sink->OnExternalCall(call.method, call.argument, call.origin, call.href);
    });
}

}  // namespace

std::unique_ptr<BrowserHost> CreateWebKitBrowser(BrowserResourceResolver resolver) {
    return std::make_unique<WebKitBrowser>(std::move(resolver));
}
