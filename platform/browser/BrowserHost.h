// BrowserHost: the embedded browser as the launcher window sees it: navigation with the
// no-history/no-cache flags, silent mode, one step forward, navigate/document-complete events with
// a frame object, the root element's outer text, and `window.external` built from the window's
// dispatch map. No GTK or WebKit type appears here, so the window's logic builds and unit-tests
// against the test double (FakeBrowser.h) without a display; the WebKit backend is WebKitBrowser.h,
// the system browser control's (Windows) win32/Win32Browser.h.
//
// Contract:
// - Threads: every method, every event and every callback runs on the UI thread (the thread that
//   runs the GLib main loop, or the window's message loop on Windows). Nothing here locks;
//   nothing may be called from the worker thread.
// - Events reach the sink one at a time, in the order they happened, and never while the browser
//   is waiting inside GetRootOuterText: an event that arrives then is held back and delivered
//   from the main loop afterwards. So a handler may call back into the browser (navigate, read
//   the text) freely.
// - A BrowserFrame handed to an event is valid for the duration of that event only.
// - Script calls reach the sink only from the top-level document of an allowed origin; every
//   other call is refused and reported to the refusal reporter with the method and the caller's
//   origin (never the argument, which may carry a key).
// - The browser keeps no cache and no history across runs: every navigation reaches the server.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/browser/OriginPolicy.h"
#include "platform/text/CString.h"

// Navigation flags: the system's own on Windows, the same values elsewhere.
#ifdef _WIN32
#include <exdisp.h>
#else
constexpr long navOpenInNewWindow = 0x1;
constexpr long navNoHistory = 0x2;
constexpr long navNoReadFromCache = 0x4;
constexpr long navNoWriteToCache = 0x8;
#endif

// The object a document-complete event names: the window's browser or one of its frames.
// A null BrowserFrame* in an event means "no dispatch object" (the load failed).
class BrowserFrame {
  public:
    virtual ~BrowserFrame() = default;
    // The root element's outer text (document.documentElement.outerText), read as the browser
    // itself sees it, so a page cannot fake it by overriding the getter. False when there is no
    // document or the read fails or times out; *text is then left empty.
    virtual bool GetRootOuterText(CString* text) = 0;
    virtual bool IsTopLevel() const = 0;
};

// The events a browser raises, implemented by the window.
class BrowserEvents {
  public:
    virtual ~BrowserEvents() = default;
    virtual void OnNavigateComplete(BrowserFrame* frame, const CString& url) = 0;
    virtual void OnDocumentComplete(BrowserFrame* frame, const CString& url) = 0;
    // A page called window.external.<method>(argument). A missing or undefined argument arrives
    // as an empty string; other script values as their text. Only calls that passed the origin
    // check arrive here.
    virtual void OnExternalCall(const CString& method, const CString& argument,
                                const CString& origin, const CString& href) = 0;
};

// A mouse event on the browser, offered to the window before the page sees it.
struct BrowserInputEvent {
    enum class Kind { LeftDown, LeftDouble, LeftUp, RightDown, RightDouble, RightUp, Motion };
    Kind kind = Kind::LeftDown;
    double x = 0, y = 0;          // relative to the browser's own area
    double xRoot = 0, yRoot = 0;  // screen coordinates
    std::uint32_t time = 0;       // the event's time stamp, as a window move needs it
    bool leftButtonHeld = false;  // for Motion: the left button is down
};
// Returns true to consume the event: the page never sees it.
using BrowserInputFilter = std::function<bool(const BrowserInputEvent&)>;

// One resource served under the res: scheme.
struct BrowserResource {
    std::string bytes;
    std::string contentType;  // MIME type, e.g. "text/html" or "image/png"
};
// Looks a res: resource up by its whole URI as the page wrote it ("res:/IMAGE/#130"): the
// fragment is part of the key. nullopt: no such resource (the load fails).
using BrowserResourceResolver = std::function<std::optional<BrowserResource>(std::string_view uri)>;

class BrowserHost {
  public:
    virtual ~BrowserHost() = default;

    // The methods of window.external, in dispatch-map order; names must be script identifiers
    // (others are dropped). Takes effect for documents loaded afterwards.
    virtual void SetExternalDispatch(const std::vector<CString>& methodNames) = 0;
    // Origins (or any address on them: only scheme, host and port count) whose top-level
    // documents may call window.external, e.g. "res:/104" and "http://gate.example:8080/".
    virtual void SetAllowedOrigins(const std::vector<CString>& originsOrUrls) = 0;
    // The window's mouse filter; may be empty (nothing is consumed then).
    virtual void SetInputFilter(BrowserInputFilter filter) = 0;
    // Told of every refused script call (see OriginPolicy.h); may be empty.
    virtual void SetRefusalReporter(ScriptRefusalReporter reporter) = 0;

    // nativeContainer: the GtkContainer (for example the dialog's GtkWindow) the browser fills, or
    // on Windows the window (HWND) whose client area it fills.
    // sink: receives the events until Destroy (or the browser's end). False when the browser
    // cannot be made (no display, already created).
    virtual bool Create(void* nativeContainer, BrowserEvents* sink) = 0;
    // Trusts one certificate (PEM text) for a host on top of the system's trust store: a pinned
    // certificate, for a site whose certificate no public authority signed (the local demo
    // world). Effective from the next connection; may be called before Create.
    virtual void TrustCertificateForHost(const std::string& pem, const CString& host) {
        (void)pem;
        (void)host;
    }
    // Removes the view from its container and stops all events. Safe to call twice.
    virtual void Destroy() = 0;

    // Silent: no script dialogs, no built-in error pages. Off until put.
    virtual bool PutSilent(bool silent) = 0;
    virtual bool GetSilent() const = 0;
    // Loads url in the top-level document. flags: the nav* constants. False when the browser does
    // not exist or the address is unusable.
    virtual bool Navigate2(const CString& url, long flags) = 0;
    // Loads a page served by the resource resolver, e.g. "res:/104".
    virtual bool LoadResourcePage(const CString& uri) = 0;
    // One step forward in the history; false when there is none.
    virtual bool GoForward() = 0;
    // Whether a document is still loading in the top-level view.
    virtual bool GetBusy() const { return false; }
    // The address of the document shown (or being loaded).
    virtual CString GetLocationURL() const = 0;
    // Removes the address from the browser's cache. Keeping no cache at all, the browser has
    // nothing to remove: returns false, as the system call does for an address it does not hold.
    virtual bool DeleteUrlCacheEntry(const CString& url) = 0;
};
