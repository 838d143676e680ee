/*
 * Turns GTK button and motion events into BrowserInputEvents and lets the filter decide whether
 * the view gets them. The signal thunks pass each event to OnButton or OnMotion, and a true answer
 * goes back to GTK as TRUE, which ends the signal's emission. Between calls the router remembers,
 * per button, whether the next release is to be swallowed.
 */
#include "platform/browser/webkit/InputRouter.h"

namespace {

using Kind = BrowserInputEvent::Kind;

// The result indexes m_swallowRelease, so -1 (the middle button, 2, for one) must be turned away
// before any lookup.
int ButtonSlot(guint button) {
    return button == 1 ? 0 : button == 3 ? 1 : -1;
}

gboolean ButtonThunk(GtkWidget*, GdkEventButton* event, gpointer router) {
    return static_cast<InputRouter*>(router)->OnButton(event) ? TRUE : FALSE;
}

gboolean MotionThunk(GtkWidget*, GdkEventMotion* event, gpointer router) {
    return static_cast<InputRouter*>(router)->OnMotion(event) ? TRUE : FALSE;
}

// Button and motion events carry the pointer under the same field names.
template <typename GdkPointerEvent>
void FillPointer(const GdkPointerEvent* event, BrowserInputEvent* out) {
    out->x = event->x;
    out->y = event->y;
    out->xRoot = event->x_root;
    out->yRoot = event->y_root;
    out->time = event->time;
    out->leftButtonHeld = (event->state & GDK_BUTTON1_MASK) != 0;
}

}  // namespace

std::optional<BrowserInputEvent> TranslateButtonEvent(const GdkEventButton* event) {
    int slot = ButtonSlot(event->button);
    if (slot < 0) return std::nullopt;
    bool left = slot == 0;
    BrowserInputEvent out;
    switch (event->type) {
        case GDK_BUTTON_PRESS:
            out.kind = left ? Kind::LeftDown : Kind::RightDown;
            break;
        // A triple press counts as a double one: to the window both are "more than a click".
        case GDK_2BUTTON_PRESS:
        case GDK_3BUTTON_PRESS:
            out.kind = left ? Kind::LeftDouble : Kind::RightDouble;
            break;
        case GDK_BUTTON_RELEASE:
            out.kind = left ? Kind::LeftUp : Kind::RightUp;
            break;
        default:
            return std::nullopt;
    }
    FillPointer(event, &out);
    return out;
}

BrowserInputEvent TranslateMotionEvent(const GdkEventMotion* event) {
    BrowserInputEvent out;
    out.kind = Kind::Motion;
    FillPointer(event, &out);
    return out;
}

void InputRouter::Attach(GtkWidget* view) {
    // Drops the handlers on an earlier view first; their ids would be overwritten below and could
    // no longer be disconnected.
    Detach();
    m_view = view;
    // GTK delivers only the event types a widget has asked for.
    gtk_widget_add_events(
        view, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
    m_handlers[0] = g_signal_connect(view, "button-press-event", G_CALLBACK(ButtonThunk), this);
    m_handlers[1] = g_signal_connect(view, "button-release-event", G_CALLBACK(ButtonThunk), this);
    m_handlers[2] = g_signal_connect(view, "motion-notify-event", G_CALLBACK(MotionThunk), this);
}

void InputRouter::Detach() {
    // Makes a repeated call harmless, such as the destructor's after an explicit Detach.
    if (m_view == nullptr) return;
    for (gulong& id : m_handlers) {
        if (id != 0) g_signal_handler_disconnect(m_view, id);
        id = 0;
    }
    m_view = nullptr;
}

bool InputRouter::OnButton(const GdkEventButton* event) {
    std::optional<BrowserInputEvent> translated = TranslateButtonEvent(event);
    if (!translated) return false;
    // Never -1 here: the translation has already refused such buttons.
    int slot = ButtonSlot(event->button);
    // The filter is not told of a swallowed release, and the flag covers just one.
    if (event->type == GDK_BUTTON_RELEASE && m_swallowRelease[slot]) {
        m_swallowRelease[slot] = false;
        return true;
    }
    bool consumed = m_filter && m_filter(*translated);
    bool multiple = event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS;
    // GDK reports a double click as press, release, press, double press, release. The second plain
    // press clears the flag, the double press that follows sets it, and the last release finds it
    // set.
    if (consumed && multiple) m_swallowRelease[slot] = true;
    // A fresh single press starts a new click: nothing left to swallow from an earlier one.
    if (event->type == GDK_BUTTON_PRESS) m_swallowRelease[slot] = false;
    return consumed;
}

bool InputRouter::OnMotion(const GdkEventMotion* event) {
    // Without a filter the motion goes on to the view.
    return m_filter && m_filter(TranslateMotionEvent(event));
}
