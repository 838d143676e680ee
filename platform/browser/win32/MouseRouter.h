// Offers the mouse messages of the control's windows to the window's filter before the page gets
// them, as the other backends do with their views' events, so the window can keep double clicks
// and the right button from the page and move itself by its top strip. Internal to the Win32
// browser backend; plain message numbers in, so it unit-tests without a window.
//
// Contract: a message the filter consumes is dropped. After a consumed double click the release
// of that button is dropped too, so the page does not see the second click end. Messages that are
// not left/right button or move messages pass untouched.
#pragma once

#include <optional>

#include "platform/browser/BrowserHost.h"
#include "platform/text/WindowsApi.h"

// client: the point in the browser's own area; screen: the same point on the screen.
std::optional<BrowserInputEvent> TranslateMouseMessage(UINT message, WPARAM keys, POINT client,
                                                       POINT screen, DWORD time);

class MouseRouter {
  public:
    void SetFilter(BrowserInputFilter filter) { m_filter = std::move(filter); }
    // True: drop the message.
    bool Route(UINT message, WPARAM keys, POINT client, POINT screen, DWORD time);

  private:
    BrowserInputFilter m_filter;
    bool m_swallowRelease[2] = {false, false};  // left, right
};
