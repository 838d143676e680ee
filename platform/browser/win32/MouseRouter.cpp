/*
 * Turns raw mouse messages into BrowserInputEvent values and asks the filter whether to drop them.
 * TranslateMouseMessage keeps no state; Route adds one flag per button, set when a double click is
 * consumed and cleared by that button's next release, which is dropped without asking the filter.
 */
#include "platform/browser/win32/MouseRouter.h"

std::optional<BrowserInputEvent> TranslateMouseMessage(UINT message, WPARAM keys, POINT client,
                                                       POINT screen, DWORD time) {
    using Kind = BrowserInputEvent::Kind;
    BrowserInputEvent event;
    switch (message) {
        case WM_LBUTTONDOWN:
            event.kind = Kind::LeftDown;
            break;
        case WM_LBUTTONDBLCLK:
            event.kind = Kind::LeftDouble;
            break;
        case WM_LBUTTONUP:
            event.kind = Kind::LeftUp;
            break;
        case WM_RBUTTONDOWN:
            event.kind = Kind::RightDown;
            break;
        case WM_RBUTTONDBLCLK:
            event.kind = Kind::RightDouble;
            break;
        case WM_RBUTTONUP:
            event.kind = Kind::RightUp;
            break;
        case WM_MOUSEMOVE:
            event.kind = Kind::Motion;
            break;
        default:
            return std::nullopt;
    }
    event.x = client.x;
    event.y = client.y;
    event.xRoot = screen.x;
    event.yRoot = screen.y;
    event.time = time;
    // The WPARAM is a mask of buttons and modifier keys, so only the left button's bit is looked
    // at.
    event.leftButtonHeld = (keys & MK_LBUTTON) != 0;
    return event;
}

bool MouseRouter::Route(UINT message, WPARAM keys, POINT client, POINT screen, DWORD time) {
    std::optional<BrowserInputEvent> event =
        TranslateMouseMessage(message, keys, client, screen, time);
    if (!event) return false;
    using Kind = BrowserInputEvent::Kind;
    if (event->kind == Kind::LeftUp || event->kind == Kind::RightUp) {
        bool& swallow = m_swallowRelease[event->kind == Kind::LeftUp ? 0 : 1];
        if (swallow) {
            swallow = false;
            return true;
        }
    }
    if (!m_filter || !m_filter(*event)) return false;
    // Reached only once the filter has consumed the event; a double click left to the page keeps
    // its release.
    if (event->kind == Kind::LeftDouble) m_swallowRelease[0] = true;
    if (event->kind == Kind::RightDouble) m_swallowRelease[1] = true;
    return true;
}
