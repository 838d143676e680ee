// The rules of the system browser control's backend (browser/win32/) that need no control: the
// translation between the program's own res: addresses and the control's, which caller a script
// call is credited to, and the order in which its events
// reach the window. Free of Windows types, so they build and unit-test on every platform.
//
// Contract:
// - The program names its pages "res:/104" and its pictures "res:/IMAGE/#130" on every backend.
//   The control serves the executable's own resources as "res://<executable path>/<name>" (type
//   HTML by default, another type as a path step before the name): ControlResAddress forms that
//   address, CanonicalControlUrl turns every address the control reports back into the program's
//   form, so events, locations and the origin check see the same text as with the other backends.
//   A res:// address of any other module keeps its own text (and its own origin).
// - A script call is credited to the calling window when the control names it; when it does not,
//   to the top-level document only while that document has no frames (any frame could have made
//   the call). The admission itself is ExternalCallGate's, the rule every backend applies.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "platform/browser/BrowserHost.h"
#include "platform/browser/OriginPolicy.h"
#include "platform/text/CString.h"

// "res:/104" -> "res://C:\dir\QMSteamLauncher.exe/104"; "res:/IMAGE/#130" ->
// "res://C:\dir\QMSteamLauncher.exe/IMAGE/#130". Empty for an address not of the form "res:/name".
CString ControlResAddress(const CString& modulePath, const CString& programUrl);

// The reverse, for any address the control reports: res:// addresses of modulePath (compared as
// Windows compares paths: case, separators and %-escapes do not count) become "res:/<rest>";
// every other address is returned unchanged.
CString CanonicalControlUrl(const CString& modulePath, const CString& controlUrl);

// The navigation flags handed to the control: the window's nav* flags that keep history and cache
// out. nullopt for flags the control must not honour here (a new window).
std::optional<long> ControlNavigateFlags(long flags);

// What the control tells about a script call's origin.
struct ControlCaller {
    bool windowKnown = false;  // the control named the calling window
    CString windowUrl;         // its document's address, as the control reports it
    bool windowIsTop = false;  // it is the top-level window
    CString topUrl;            // the top-level document's address
    long topFrameCount = 0;    // frames in the top-level document
};

// The call as ExternalCallGate judges it (addresses already in the program's form).
ExternalCall DescribeControlCall(const CString& modulePath, const CString& method,
                                 const CString& argument, const ControlCaller& caller);

// The control raises its events from inside calls the window makes (a navigation started from an
// event handler starts the next one at once). Events wait here while one is being delivered, so
// the window gets them one at a time in the order they happened, and none after Stop.
class ControlEventQueue {
  public:
    void Start(BrowserEvents* sink) { m_sink = sink; }
    void Stop();
    bool Started() const { return m_sink != nullptr; }
    void Deliver(std::function<void(BrowserEvents*)> event);

  private:
    BrowserEvents* m_sink = nullptr;
    bool m_delivering = false;
    std::deque<std::function<void(BrowserEvents*)>> m_pending;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// Turns the control's navigation events into the window's: complete events go out as they come,
// with the frame the control named; a failed top-level load completes with no frame and the
// address that failed (the control itself, asked to stay silent, completes nothing then).
// frame: the event's frame object, kept alive until the event is delivered.
class ControlEventTranslator {
  public:
    explicit ControlEventTranslator(ControlEventQueue* queue) : m_queue(queue) {}
    void NavigateComplete(std::shared_ptr<BrowserFrame> frame, const CString& url);
    void DocumentComplete(std::shared_ptr<BrowserFrame> frame, const CString& url);
    // Returns whether the control must cancel its own error page (true when silent).
    bool NavigateError(bool topLevel, const CString& url, bool silent);

  private:
    ControlEventQueue* m_queue;
};
