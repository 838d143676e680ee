/*
 * Carries the window interface of UiBackend out with GTK 3 widgets and the GLib main context. Each
 * CWnd points through m_pBackendWindow to a GtkWin, which is also the data pointer of the signal
 * handlers, so it has to outlive the widget. GTK events become MSG records that go to
 * CWnd::RouteInputMessage, whether they arrive by signal or through RouteGdkEvent. Posted tasks,
 * timers and window events run on whichever loop is iterating the default context, normally
 * RunModalLoop or gtk_dialog_run. InitGtkUi must succeed before windows are created, because it
 * opens the display and records the UI thread.
 */
#include "platform/ui/gtk/GtkUiBackend.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include "platform/text/Ansi.h"
#include "platform/ui/Wnd.h"
#include "platform/ui/WorkerThread.h"

namespace {

// The backend's state for one window or control, created by CreateNativeWindow or
// CreateProgressBar. A window's is freed by its own DestroyNativeWindow, and a control's along
// with its dialog's.
struct GtkWin {
    CWnd* wnd = nullptr;
    GtkWidget* widget = nullptr;  // the GtkWindow, or the control's widget
    GtkWidget* fixed = nullptr;   // holds a dialog's controls
    // Maps the caller's timer id to the GLib source id that g_source_remove needs.
    std::map<UINT_PTR, guint> timers;
    // Owned here: DestroyNativeWindow deletes these entries together with the dialog.
    std::vector<GtkWin*> controls;
    // In screen coordinates for a window, relative to the dialog for a control. Equal left and
    // right mean that the size is not known yet, and GetRect then asks GTK.
    RECT rect{};
    bool minimized = false;
    bool moveArmed = false;
    // The press in root coordinates; it has meaning only while moveArmed is set.
    POINT moveStart{};
    // The source id of the running OnMovePoll timeout, or 0 when there is none. Whoever ends the
    // source must also reset this, or StopMove would remove an id that is no longer valid.
    guint movePoll = 0;
};

// What a GLib timeout needs to deliver a tick. It belongs to the source, whose destroy callback
// deletes it, and it carries the handle so that a tick does not go through the GtkWin.
struct TimerContext {
    HWND hwnd;
    UINT_PTR id;
};

GtkWin* Win(CWnd* wnd) {
    return static_cast<GtkWin*>(wnd->m_pBackendWindow);
}

// Translates a GDK key symbol to a virtual key code, or 0 for a key with no mapping, which
// RouteKey then leaves to GTK. Ranges go by offset: GDK_KEY_F5 is 4 past GDK_KEY_F1, so it gives
// VK_F1 + 4, which is VK_F5. Lower and upper case letters give the same code, since a virtual key
// names the key and not the character.
UINT KeyvalToVk(guint keyval) {
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return VK_F1 + (keyval - GDK_KEY_F1);
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 'A' + (keyval - GDK_KEY_a);
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 'A' + (keyval - GDK_KEY_A);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + (keyval - GDK_KEY_0);
    switch (keyval) {
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
            return VK_RETURN;
        case GDK_KEY_Escape:
            return VK_ESCAPE;
        case GDK_KEY_Menu:
            return VK_APPS;
        case GDK_KEY_Tab:
        // Shift+Tab arrives as this symbol of its own and not as GDK_KEY_Tab.
        case GDK_KEY_ISO_Left_Tab:
            return VK_TAB;
        case GDK_KEY_BackSpace:
            return VK_BACK;
        case GDK_KEY_space:
            return VK_SPACE;
        case GDK_KEY_Left:
            return VK_LEFT;
        case GDK_KEY_Right:
            return VK_RIGHT;
        case GDK_KEY_Up:
            return VK_UP;
        case GDK_KEY_Down:
            return VK_DOWN;
        case GDK_KEY_Page_Up:
            return VK_PRIOR;
        case GDK_KEY_Page_Down:
            return VK_NEXT;
        case GDK_KEY_Home:
            return VK_HOME;
        case GDK_KEY_End:
            return VK_END;
        case GDK_KEY_Insert:
            return VK_INSERT;
        case GDK_KEY_Delete:
            return VK_DELETE;
        case GDK_KEY_Shift_L:
        case GDK_KEY_Shift_R:
            return VK_SHIFT;
        case GDK_KEY_Control_L:
        case GDK_KEY_Control_R:
            return VK_CONTROL;
        case GDK_KEY_Alt_L:
        case GDK_KEY_Alt_R:
        case GDK_KEY_Meta_L:
        case GDK_KEY_Meta_R:
            return VK_MENU;
        default:
            return 0;
    }
}

gboolean OnMovePoll(gpointer data);

// Disarms a pending move and removes its poll. Calling it with nothing armed does nothing. It must
// run before the GtkWin is freed, since the poll holds a bare pointer to it.
void StopMove(GtkWin* win) {
    win->moveArmed = false;
    if (win->movePoll) {
        g_source_remove(win->movePoll);
        win->movePoll = 0;
    }
}

// Hands the move to the window manager anchored at the press, not at where the pointer is now:
// the window manager moves the window by the pointer's travel from that point, so the spot the
// player took hold of stays under the pointer however late the launcher noticed the drag.
void StartMove(GtkWin* win, guint32 time) {
    const POINT press = win->moveStart;
    // Disarmed first, so that neither a later motion event nor another poll starts a second move
    // for the same press.
    StopMove(win);
    gtk_window_begin_move_drag(GTK_WINDOW(win->widget), 1, press.x, press.y, time);
}

// Starts the window manager's move once the pointer has left the press's neighbourhood.
bool MaybeStartMove(GtkWin* win, int x, int y, guint32 time) {
    // Motion also arrives for drags that BeginMove did not announce, and those must not move the
    // window.
    if (!win->moveArmed) return false;
    // True once either axis has gone further than the desktop's drag threshold. With a threshold
    // of 8 and a press at 100,100, the pointer at 108,100 is still a click and at 109,100 it is a
    // drag.
    if (!gtk_drag_check_threshold(win->widget, win->moveStart.x, win->moveStart.y, x, y)) {
        return false;
    }
    StartMove(win, time);
    return true;
}

// The press usually lands in a child (the browser's view), which then gets the motion events, so
// the pointer is polled instead of waiting for motion that may never reach the window.
gboolean OnMovePoll(gpointer data) {
    GtkWin* win = static_cast<GtkWin*>(data);
    GdkDisplay* display = gtk_widget_get_display(win->widget);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(win->widget));
    gint x = 0;
    gint y = 0;
    GdkModifierType mask = static_cast<GdkModifierType>(0);
    gdk_window_get_device_position(root, pointer, &x, &y, &mask);
    // The button was released before the pointer got far enough, so it was a click. The source
    // ends through the return value, which is why only the id is cleared here.
    if (!(mask & GDK_BUTTON1_MASK)) {
        win->movePoll = 0;
        win->moveArmed = false;
        return G_SOURCE_REMOVE;
    }
    if (gtk_drag_check_threshold(win->widget, win->moveStart.x, win->moveStart.y, x, y)) {
        // Returning G_SOURCE_REMOVE removes this source: StopMove must not remove it as well.
        win->movePoll = 0;
        // A poll has no event whose timestamp it could pass on, hence GDK_CURRENT_TIME.
        StartMove(win, GDK_CURRENT_TIME);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

// Builds the keyboard message for a GDK key event and returns whether the window consumed it. The
// signal handler and RouteGdkEvent share it, so a key is treated alike on both routes.
bool RouteKey(CWnd* wnd, GdkEventKey* event) {
    UINT vk = KeyvalToVk(event->keyval);
    if (vk == 0) return false;
    bool press = event->type == GDK_KEY_PRESS;
    bool alt = (event->state & GDK_MOD1_MASK) != 0;
    // Keys pressed with Alt, and F10 even without it, are system keys. Alt itself is left out
    // because GDK's state is the one before the event: its press does not show Alt held but its
    // release does, and the two would otherwise become WM_KEYDOWN and WM_SYSKEYUP.
    bool system = (alt && vk != VK_MENU) || vk == VK_F10;
    MSG msg;
    msg.hwnd = wnd->m_hWnd;
    msg.message = press ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    msg.wParam = vk;
    // Laid out as in Win32: repeat count 1, bit 29 for Alt held, bits 30 and 31 on a release.
    // Pressing F4 with Alt held gives WM_SYSKEYDOWN with 0x20000001.
    msg.lParam = 1 | (alt ? (1 << 29) : 0) | (press ? 0 : (3 << 30));
    msg.time = event->time;
    return wnd->RouteInputMessage(msg);
}

// Builds the mouse message for a press of the left or right button; releases and other buttons
// return false and stay with GTK.
bool RouteButton(CWnd* wnd, GdkEventButton* event) {
    // GDK reports the second press of a double click as a plain press and then again as
    // GDK_2BUTTON_PRESS, so the window receives two button-down messages and then the double-click
    // message.
    bool twice = event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS;
    if (event->type != GDK_BUTTON_PRESS && !twice) return false;
    UINT message;
    if (event->button == 1) {
        message = twice ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
    } else if (event->button == 3) {
        message = twice ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN;
    } else {
        return false;
    }
    RECT r;
    wnd->GetWindowRect(&r);
    MSG msg;
    msg.hwnd = wnd->m_hWnd;
    msg.message = message;
    msg.wParam = event->button == 1 ? 0x0001 : 0x0002;  // MK_LBUTTON, MK_RBUTTON
    msg.pt.x = static_cast<LONG>(std::lround(event->x_root));
    msg.pt.y = static_cast<LONG>(std::lround(event->y_root));
    // The position is worked out from root coordinates because the event's own x and y are
    // relative to the GDK window that received it, which may be a child. With the window at 10,20,
    // a press at 110,70 gives 100,50.
    msg.lParam = MAKELPARAM(msg.pt.x - r.left, msg.pt.y - r.top);
    msg.time = event->time;
    return wnd->RouteInputMessage(msg);
}

// TRUE stops GTK's own handling of the key; FALSE lets it go on to the focused widget.
gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    return RouteKey(static_cast<GtkWin*>(data)->wnd, event) ? TRUE : FALSE;
}

gboolean OnButton(GtkWidget*, GdkEventButton* event, gpointer data) {
    return RouteButton(static_cast<GtkWin*>(data)->wnd, event) ? TRUE : FALSE;
}

// Starts an armed move as soon as motion reaches the window itself, without waiting for the next
// poll.
gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    GtkWin* win = static_cast<GtkWin*>(data);
    return MaybeStartMove(win, static_cast<int>(event->x_root), static_cast<int>(event->y_root),
                          event->time)
               ? TRUE
               : FALSE;
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    // The handler may end and destroy the window; the handle finds out whether it still exists.
    HWND hwnd = static_cast<GtkWin*>(data)->wnd->m_hWnd;
    if (CWnd* wnd = CWnd::FromHandle(hwnd)) wnd->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    // TRUE keeps GTK from destroying the widget by itself, so that it goes away only through
    // DestroyNativeWindow, together with its GtkWin.
    return TRUE;
}

// Notes the place and size the display reports. FALSE lets GTK's own configure handling run as
// well, which it needs for layout.
gboolean OnConfigure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    GtkWin* win = static_cast<GtkWin*>(data);
    win->rect = RECT{event->x, event->y, event->x + event->width, event->y + event->height};
    return FALSE;
}

gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    GtkWin* win = static_cast<GtkWin*>(data);
    // Covers minimising and restoring done from outside, such as from the taskbar. Other state
    // changes must leave the flag alone, hence the test of changed_mask.
    if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
        win->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    }
    return FALSE;
}

// Timers repeat until KillTimer. The source survives the return value only if the handler has not
// removed it: a timer killed from inside its own tick stays dead.
gboolean OnTimer(gpointer data) {
    auto* context = static_cast<TimerContext*>(data);
    CWnd::DeliverTimer(context->hwnd, context->id);
    return G_SOURCE_CONTINUE;
}

// Runs a posted task once. The task is not deleted here, because the destroy callback given in
// Post does that when the source goes.
gboolean OnPosted(gpointer data) {
    auto* task = static_cast<std::function<void()>*>(data);
    (*task)();
    return G_SOURCE_REMOVE;
}

// A scripted answer to a message box. It lives on the stack of ShowMessageBox, so its timeout must
// be gone before that method returns.
struct AutoAnswer {
    GtkDialog* dialog;
    gint response;
    guint delayMs = 100;
    // The pending timeout's id, 0 when none is running.
    guint source = 0;
};

gboolean OnAutoAnswer(gpointer data) {
    auto* answer = static_cast<AutoAnswer*>(data);
    // The source ends with this call, so the id is cleared before ShowMessageBox can try to remove
    // it.
    answer->source = 0;
    gtk_dialog_response(answer->dialog, answer->response);
    return G_SOURCE_REMOVE;
}

void OnBoxMapped(GtkWidget*, gpointer data) {
    auto* answer = static_cast<AutoAnswer*>(data);
    // Answered only once the box is on screen, so that the whole path a person sees is exercised.
    if (answer->source == 0) answer->source = g_timeout_add(answer->delayMs, OnAutoAnswer, answer);
}

// The backend proper. Apart from Post and Wake, which other threads may call, its methods touch
// GTK and belong on the UI thread.
class GtkBackend : public UiBackend {
  public:
    void SetUiThread() { m_uiThread = std::this_thread::get_id(); }

    bool IsUiThread() const override { return std::this_thread::get_id() == m_uiThread; }

    // Default priority puts tasks level with timers and window events; at the usual idle priority
    // a steady stream of those could hold them back. The function is moved to the heap and deleted
    // by the destroy callback.
    void Post(std::function<void()> task) override {
        // g_idle_add is safe from any thread and always queues, even on the UI thread itself,
        // which is what a post means.
        g_idle_add_full(G_PRIORITY_DEFAULT, OnPosted, new std::function<void()>(std::move(task)),
                        [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    }

    // Creates the window hidden; Show puts it on screen. The GtkWin is attached to the CWnd at the
    // end, so the other methods that look it up can be used only after this has returned.
    void CreateNativeWindow(CWnd* wnd, const WindowStyle& style) override {
        auto* win = new GtkWin;
        win->wnd = wnd;
        win->widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* window = GTK_WINDOW(win->widget);
        gtk_window_set_title(window, ToUtf8(style.title).c_str());
        gtk_window_set_decorated(window, style.decorated ? TRUE : FALSE);
        gtk_window_set_resizable(window, style.resizable ? TRUE : FALSE);
        gtk_window_set_keep_above(window, style.topmost ? TRUE : FALSE);
        if (style.owner && style.owner->m_pBackendWindow) {
            // An owned window: kept with its owner, no taskbar entry of its own.
            gtk_window_set_transient_for(window, GTK_WINDOW(Win(style.owner)->widget));
            gtk_window_set_skip_taskbar_hint(window, TRUE);
        }
        // Without a given size, rect stays empty and GetRect later takes the size from GTK.
        if (style.width > 0 && style.height > 0) {
            gtk_widget_set_size_request(win->widget, style.width, style.height);
            gtk_window_resize(window, style.width, style.height);
            win->rect = RECT{0, 0, style.width, style.height};
        }
        // Motion is asked for only while a button is held, which is all that dragging needs.
        gtk_widget_add_events(win->widget,
                              GDK_BUTTON_PRESS_MASK | GDK_BUTTON_MOTION_MASK | GDK_STRUCTURE_MASK);
        g_signal_connect(win->widget, "key-press-event", G_CALLBACK(OnKey), win);
        g_signal_connect(win->widget, "key-release-event", G_CALLBACK(OnKey), win);
        g_signal_connect(win->widget, "button-press-event", G_CALLBACK(OnButton), win);
        g_signal_connect(win->widget, "motion-notify-event", G_CALLBACK(OnMotion), win);
        g_signal_connect(win->widget, "delete-event", G_CALLBACK(OnDelete), win);
        g_signal_connect(win->widget, "configure-event", G_CALLBACK(OnConfigure), win);
        g_signal_connect(win->widget, "window-state-event", G_CALLBACK(OnWindowState), win);
        wnd->m_pBackendWindow = win;
    }

    // Places a progress bar in a dialog that already has its native window. The rectangle is
    // relative to the dialog's content area.
    void CreateProgressBar(CWnd* dialog, CWnd* control, const RECT& rect) override {
        GtkWin* parent = Win(dialog);
        // A GtkWindow holds a single child, so the first control brings a GtkFixed that later ones
        // share.
        if (!parent->fixed) {
            parent->fixed = gtk_fixed_new();
            gtk_container_add(GTK_CONTAINER(parent->widget), parent->fixed);
            gtk_widget_show(parent->fixed);
        }
        auto* win = new GtkWin;
        win->wnd = control;
        win->widget = gtk_progress_bar_new();
        win->rect = rect;
        gtk_widget_set_size_request(win->widget, rect.right - rect.left, rect.bottom - rect.top);
        gtk_fixed_put(GTK_FIXED(parent->fixed), win->widget, rect.left, rect.top);
        gtk_widget_show(win->widget);
        parent->controls.push_back(win);
        control->m_pBackendWindow = win;
    }

    void SetProgressFraction(CWnd* control, double fraction) override {
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(Win(control)->widget), fraction);
    }

    // Frees the native side of a window. The sources go first, because they would otherwise fire
    // for a window that is gone, then the controls, the widget, and last the GtkWin that the
    // signal handlers point to. The pointer is cleared at the end, so a second call returns at
    // once.
    void DestroyNativeWindow(CWnd* wnd) override {
        GtkWin* win = Win(wnd);
        if (!win) return;
        for (auto& [id, source] : win->timers) g_source_remove(source);
        StopMove(win);
        // The controls' widgets go with the window's; their objects may outlive it (a dialog's
        // controls are members destroyed after it), so they must not keep the freed state.
        for (GtkWin* control : win->controls) {
            if (control->wnd) control->wnd->m_pBackendWindow = nullptr;
            delete control;
        }
        gtk_widget_destroy(win->widget);
        delete win;
        wnd->m_pBackendWindow = nullptr;
    }

    // Applies a show command; whatever neither hides nor minimises shows the window and restores
    // it if it was minimised. The minimized flag is set here at once, since the display's
    // confirmation reaches OnWindowState only later.
    void Show(CWnd* wnd, int showCmd) override {
        GtkWin* win = Win(wnd);
        GtkWindow* window = GTK_WINDOW(win->widget);
        switch (showCmd) {
            case SW_HIDE:
                gtk_widget_hide(win->widget);
                break;
            case SW_SHOWMINIMIZED:
            case SW_MINIMIZE:
                // Iconified, not hidden: the window stays on the taskbar to be restored from there.
                win->minimized = true;
                // Asked for before showing, so that a window not yet on screen appears already
                // minimised.
                gtk_window_iconify(window);
                gtk_widget_show(win->widget);
                break;
            default:
                if (win->minimized) {
                    gtk_window_deiconify(window);
                    win->minimized = false;
                }
                gtk_widget_show(win->widget);
                break;
        }
    }

    // This is GTK's shown flag and not actual exposure: a minimised window still counts as
    // visible, and only SW_HIDE or never having been shown makes it false.
    bool IsVisible(CWnd* wnd) override { return gtk_widget_get_visible(Win(wnd)->widget); }
    bool IsMinimized(CWnd* wnd) override { return Win(wnd)->minimized; }

    // Moves the window and, if both dimensions are positive, resizes it. A rectangle of zero width
    // only moves it, and the next GetRect fills the size in again.
    void SetRect(CWnd* wnd, const RECT& rect) override {
        GtkWin* win = Win(wnd);
        int width = rect.right - rect.left;
        int height = rect.bottom - rect.top;
        GtkWindow* window = GTK_WINDOW(win->widget);
        if (width > 0 && height > 0) {
            // A window that is not resizable takes its size from its size request.
            gtk_widget_set_size_request(win->widget, width, height);
            gtk_window_resize(window, width, height);
        }
        gtk_window_move(window, rect.left, rect.top);
        // Stored at once, because the display carries out the move and resize later.
        win->rect = rect;
    }

    // Returns the last known size, with the position read fresh from the display for a mapped
    // window. Controls skip that step and keep their place relative to the dialog.
    RECT GetRect(CWnd* wnd) override {
        GtkWin* win = Win(wnd);
        if (win->rect.right == win->rect.left) {
            gint width = 0;
            gint height = 0;
            gtk_window_get_size(GTK_WINDOW(win->widget), &width, &height);
            win->rect.right = win->rect.left + width;
            win->rect.bottom = win->rect.top + height;
        }
        // A shown window is where the display has it. A window manager that puts the window in a
        // frame of its own places and moves the frame, and the window hears of that late or not
        // at all: its configure events may all be from before the frame was placed.
        if (GTK_IS_WINDOW(win->widget) && gtk_widget_get_mapped(win->widget)) {
            gint x = 0;
            gint y = 0;
            gdk_window_get_origin(gtk_widget_get_window(win->widget), &x, &y);
            // Only the position is replaced. A stored 0,0 to 468,558 with the origin at 10,20
            // becomes 10,20 to 478,578.
            win->rect = RECT{x, y, x + (win->rect.right - win->rect.left),
                             y + (win->rect.bottom - win->rect.top)};
        }
        return win->rect;
    }

    // Finds the usable area of the window's monitor, then of the primary one, then of the first
    // one, and falls back to a fixed size if there is none. The wnd may be null.
    RECT GetWorkArea(CWnd* wnd) override {
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = nullptr;
        // Null until the widget is realized, so a window that has not been shown may get the
        // primary monitor's area.
        GdkWindow* gdkWindow = wnd ? gtk_widget_get_window(Win(wnd)->widget) : nullptr;
        if (gdkWindow) monitor = gdk_display_get_monitor_at_window(display, gdkWindow);
        if (!monitor) monitor = gdk_display_get_primary_monitor(display);
        if (!monitor) monitor = gdk_display_get_monitor(display, 0);
        if (!monitor) return RECT{0, 0, 1024, 768};
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        return RECT{area.x, area.y, area.x + area.width, area.y + area.height};
    }

    void SetTitle(CWnd* wnd, const CString& title) override {
        gtk_window_set_title(GTK_WINDOW(Win(wnd)->widget), ToUtf8(title).c_str());
    }

    // Decodes the image and sets it as the window icon. Null or empty data, or data that does not
    // decode, leaves the present icon in place.
    void SetIconPng(CWnd* wnd, const BYTE* png, std::size_t size) override {
        if (!png || size == 0) return;
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        // The loader has the finished image only after a successful close, so the pixbuf is
        // fetched after both calls.
        if (gdk_pixbuf_loader_write(loader, png, size, nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr)) {
            if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
                gtk_window_set_icon(GTK_WINDOW(Win(wnd)->widget), pixbuf);
            }
        } else {
            gdk_pixbuf_loader_close(loader, nullptr);
        }
        // The pixbuf belongs to the loader, but the window has taken its own reference by now.
        g_object_unref(loader);
    }

    void SetTopmost(CWnd* wnd, bool topmost) override {
        gtk_window_set_keep_above(GTK_WINDOW(Win(wnd)->widget), topmost ? TRUE : FALSE);
    }

    // Arms a move for a press at screenPoint, in root coordinates. The window stays put until
    // OnMovePoll or OnMotion sees the pointer pass the threshold with the button still down.
    void BeginMove(CWnd* wnd, POINT screenPoint) override {
        GtkWin* win = Win(wnd);
        // Ends the poll of an earlier press; overwriting its id would leave it running with
        // nothing to remove it by.
        StopMove(win);
        win->moveArmed = true;
        win->moveStart = screenPoint;
        win->movePoll = g_timeout_add(15, OnMovePoll, win);
    }

    void* NativeWindow(CWnd* wnd) override { return Win(wnd)->widget; }
    // The window widget is its own container. It has room for one child, which a dialog with a
    // progress bar has already filled with its GtkFixed.
    void* NativeContainer(CWnd* wnd) override { return Win(wnd)->widget; }

    // Starts a repeating timer, replacing the one with the same id if there is one.
    void SetTimer(CWnd* wnd, UINT_PTR id, UINT milliseconds) override {
        GtkWin* win = Win(wnd);
        // Must come before the new source is stored, or the old one would keep ticking with its id
        // lost.
        KillTimer(wnd, id);
        win->timers[id] = g_timeout_add_full(
            G_PRIORITY_DEFAULT, milliseconds, OnTimer, new TimerContext{wnd->m_hWnd, id},
            [](gpointer p) { delete static_cast<TimerContext*>(p); });
    }

    void KillTimer(CWnd* wnd, UINT_PTR id) override {
        GtkWin* win = Win(wnd);
        auto it = win->timers.find(id);
        // An unknown id is ignored, so a timer can be killed twice, or before it was ever set.
        if (it == win->timers.end()) return;
        g_source_remove(it->second);
        win->timers.erase(it);
    }

    // Handles events until done() is true, which is tested before the first wait, so a dialog
    // already ended does not block. The iteration sleeps until something happens; a change to the
    // condition made outside this loop's own callbacks therefore needs Wake. There is no deadline,
    // so the result is true whenever it returns.
    bool RunModalLoop(const std::function<bool()>& done) override {
        while (!done()) g_main_context_iteration(nullptr, TRUE);
        return true;
    }

    // Makes a sleeping iteration return so that RunModalLoop tests its condition again. If none is
    // sleeping, the next one returns without blocking.
    void Wake() override { g_main_context_wakeup(nullptr); }

    // Shows a modal box and returns the button's id once it is answered, running GTK's own nested
    // loop meanwhile, so timers and posted tasks go on. MB_YESNO gives Yes and No; other button
    // types give a single OK.
    int ShowMessageBox(CWnd* owner, const MessageBoxRequest& request) override {
        bool yesNo = (request.type & MB_TYPEMASK) == MB_YESNO;
        UINT icon = request.type & MB_ICONMASK;
        // A request without an icon gets one by its buttons: plain MB_YESNO shows a question,
        // plain MB_OK a warning.
        if (icon == 0) icon = yesNo ? MB_ICONQUESTION : MB_ICONWARNING;
        GtkMessageType messageType = GTK_MESSAGE_WARNING;
        const char* iconName = "dialog-warning";
        switch (icon) {
            case MB_ICONERROR:
                messageType = GTK_MESSAGE_ERROR;
                iconName = "dialog-error";
                break;
            case MB_ICONQUESTION:
                messageType = GTK_MESSAGE_QUESTION;
                iconName = "dialog-question";
                break;
            case MB_ICONINFORMATION:
                messageType = GTK_MESSAGE_INFO;
                iconName = "dialog-information";
                break;
        }
        GtkWindow* parent = nullptr;
        // A hidden owner is not used as the parent; the box is then centred and kept above other
        // windows, so that it is not lost behind them.
        if (owner && owner->m_pBackendWindow && gtk_widget_get_visible(Win(owner)->widget)) {
            parent = GTK_WINDOW(Win(owner)->widget);
        }
        // The text is passed as an argument to a fixed format, so a percent sign in it is shown as
        // it is.
        GtkWidget* dialog = gtk_message_dialog_new(
            parent,
            static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL |
                                        (parent ? GTK_DIALOG_DESTROY_WITH_PARENT : 0)),
            messageType, yesNo ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s",
            ToUtf8(request.text).c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), ToUtf8(request.caption).c_str());
        // GTK 3.24 draws no icon in a message dialog unless it is given one.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog),
                                     gtk_image_new_from_icon_name(iconName, GTK_ICON_SIZE_DIALOG));
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (!parent) {
            gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
            gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
        }
        // The response stays 0 and unused unless there is a preset answer, as only then is the map
        // handler connected.
        AutoAnswer answer{GTK_DIALOG(dialog), 0, request.answerDelayMs};
        if (request.presetAnswer != 0) {
            answer.response = request.presetAnswer == IDYES  ? GTK_RESPONSE_YES
                              : request.presetAnswer == IDNO ? GTK_RESPONSE_NO
                                                             : GTK_RESPONSE_OK;
            g_signal_connect(dialog, "map", G_CALLBACK(OnBoxMapped), &answer);
        }
        gint response = gtk_dialog_run(GTK_DIALOG(dialog));
        // Still set if the box was answered by hand before the delay ran out; the timeout would
        // then fire on a destroyed dialog.
        if (answer.source) g_source_remove(answer.source);
        gtk_widget_destroy(dialog);
        switch (response) {
            case GTK_RESPONSE_YES:
                return IDYES;
            case GTK_RESPONSE_NO:
                return IDNO;
            case GTK_RESPONSE_OK:
                return IDOK;
            // Closing the box without choosing a button counts as No where there is one, and as OK
            // otherwise.
            default:
                return yesNo ? IDNO : IDOK;
        }
    }

  private:
    std::thread::id m_uiThread;
};

// The one backend instance, built on first use and shared by InitGtkUi and GtkUiBackend, so the
// thread recorded by the first holds for the second.
GtkBackend& Backend() {
    static GtkBackend backend;
    return backend;
}

}  // namespace

// Must be called on the thread that will run the windows, since that thread is recorded as the UI
// thread. On failure nothing is recorded, and the caller can still report the error and leave.
bool InitGtkUi(int* argc, char*** argv) {
    if (!gtk_init_check(argc, argv)) return false;
    Backend().SetUiThread();
    return true;
}

UiBackend* GtkUiBackend() {
    return &Backend();
}

// Takes a GDK event that did not come through the window's own signals and sends it down the same
// path. True means it was consumed. A missing window or event, or a window whose native side is
// gone, gives false.
bool RouteGdkEvent(CWnd* wnd, void* gdkEvent) {
    if (!wnd || !gdkEvent || !wnd->m_pBackendWindow) return false;
    auto* event = static_cast<GdkEvent*>(gdkEvent);
    switch (event->type) {
        case GDK_KEY_PRESS:
        case GDK_KEY_RELEASE:
            return RouteKey(wnd, &event->key);
        case GDK_BUTTON_PRESS:
        case GDK_2BUTTON_PRESS:
        case GDK_3BUTTON_PRESS:
            return RouteButton(wnd, &event->button);
        case GDK_MOTION_NOTIFY:
            // Root coordinates match the press that BeginMove stored, whichever widget the motion
            // was reported to.
            return MaybeStartMove(Win(wnd), static_cast<int>(event->motion.x_root),
                                  static_cast<int>(event->motion.y_root), event->motion.time);
        default:
            return false;
    }
}
