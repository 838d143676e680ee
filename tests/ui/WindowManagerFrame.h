// Plays a reparenting window manager for the GTK window tests: puts a top-level X window in a frame
// window of its own, over a connection of its own as another program would, and moves the frame.
// The framed window hears nothing of the frame's moves. Kept apart from the tests because Xlib's
// macros clash with the test framework's names.
#pragma once

#include <gtk/gtk.h>

class WindowManagerFrame {
  public:
    // Frames the shown top-level WINDOW at its place (X, Y) with its size; ok() tells whether it
    // did.
    WindowManagerFrame(GtkWidget* window, int x, int y, int width, int height);
    ~WindowManagerFrame();
    WindowManagerFrame(const WindowManagerFrame&) = delete;
    WindowManagerFrame& operator=(const WindowManagerFrame&) = delete;

    bool ok() const { return m_display != nullptr; }
    // Moves the frame, and so the window in it, to (X, Y) and waits until the server has.
    void Move(int x, int y);

  private:
    void* m_display = nullptr;
    unsigned long m_frame = 0;
};
