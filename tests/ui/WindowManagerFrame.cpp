/*
 * Frames a window over a second X connection that lasts as long as the object: the constructor
 * opens it, Move sends requests on it, and closing it in the destructor also destroys the frame.
 */
#include "WindowManagerFrame.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

WindowManagerFrame::WindowManagerFrame(GtkWidget* window, int x, int y, int width, int height) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    m_display = display;
    m_frame =
        XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, 0, 0);
    // When this connection ends, the window goes back to the root, as when a window manager ends.
    Window framed = gdk_x11_window_get_xid(gtk_widget_get_window(window));
    XAddToSaveSet(display, framed);
    XReparentWindow(display, framed, m_frame, 0, 0);
    XMapWindow(display, m_frame);
    // Xlib buffers requests, so without the sync the caller could go on before the server has
    // framed the window.
    XSync(display, False);
}

WindowManagerFrame::~WindowManagerFrame() {
    if (!m_display) return;
    XCloseDisplay(static_cast<Display*>(m_display));
}

void WindowManagerFrame::Move(int x, int y) {
    if (!m_display) return;
    Display* display = static_cast<Display*>(m_display);
    XMoveWindow(display, m_frame, x, y);
    XSync(display, False);
}
