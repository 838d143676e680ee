// Hands the mouse events of the browser's view to the window's filter before WebKit sees them,
// so the window can keep double clicks and the right button from the page and move itself by
// its top strip. Internal to the WebKit backend.
//
// Contract: Attach connects to the view's button and motion signals; the handlers run before the
// view's own (the signals run their class handler last). An event the filter consumes never
// reaches the page. After a consumed double (or triple) press the release of that button is
// swallowed too, so the page does not see the second click end. The router must outlive the
// connection: Detach (or the destructor) disconnects.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "platform/browser/BrowserHost.h"

// The filter's view of a GDK button event; nullopt for buttons other than left and right.
std::optional<BrowserInputEvent> TranslateButtonEvent(const GdkEventButton* event);
BrowserInputEvent TranslateMotionEvent(const GdkEventMotion* event);

class InputRouter {
  public:
    InputRouter() = default;
    InputRouter(const InputRouter&) = delete;
    InputRouter& operator=(const InputRouter&) = delete;
    ~InputRouter() { Detach(); }

    void SetFilter(BrowserInputFilter filter) { m_filter = std::move(filter); }
    void Attach(GtkWidget* view);
    void Detach();

    // The routing itself, reachable without signals for the tests.
    bool OnButton(const GdkEventButton* event);
    bool OnMotion(const GdkEventMotion* event);

  private:
    BrowserInputFilter m_filter;
    GtkWidget* m_view = nullptr;
    gulong m_handlers[3] = {0, 0, 0};
    bool m_swallowRelease[2] = {false, false};  // left, right
};
