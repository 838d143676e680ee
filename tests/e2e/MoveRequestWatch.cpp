// Prints the window move and resize requests that clients send to the window manager of the
// display, so a test can see what a window asked for whatever the window manager then made of it.
//
// Usage: qm_e2e_move_watch
// Watches the root window of $DISPLAY and writes "ready" once it does, then one line per
// _NET_WM_MOVERESIZE request as it comes:
//   moveresize WINDOW X_ROOT Y_ROOT DIRECTION BUTTON SOURCE
// with the window in decimal (as xdotool prints it) and the request's fields as sent. Runs until
// it is killed or the display goes away.
#include <X11/Xlib.h>

#include <cstdio>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "qm_e2e_move_watch: cannot open the display\n");
        return 1;
    }
    const Atom moveResize = XInternAtom(display, "_NET_WM_MOVERESIZE", False);
    // The requests go to the root window for SubstructureRedirect (which the window manager
    // holds) or SubstructureNotify; anyone may listen for the latter.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != ClientMessage || event.xclient.message_type != moveResize ||
            event.xclient.format != 32) {
            continue;
        }
        const long* l = event.xclient.data.l;
        std::printf("moveresize %lu %ld %ld %ld %ld %ld\n", event.xclient.window, l[0], l[1], l[2],
                    l[3], l[4]);
        std::fflush(stdout);
    }
}
