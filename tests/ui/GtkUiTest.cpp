// The window classes on real GTK windows under a private X server: the modal loop with posts and
// timers, the worker-thread rule with the answer mode, input routing and the message box caption
// of a renamed executable.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>

#include "UiTestSupport.h"
#include "WindowManagerFrame.h"
#include "platform/ui/App.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WorkerThread.h"
#include "platform/ui/gtk/GtkUiBackend.h"
#include "tests/support/Files.h"
#include "tests/support/ScopedEnvVar.h"
#include "tests/support/TempDir.h"

namespace {

// Ends the dialog's modal run from any thread: the wParam of the post becomes the result of
// DoModal.
constexpr UINT WM_TEST_END = WM_USER + 1;
// Runs the test's onWait on the UI thread, from inside the modal loop.
constexpr UINT WM_TEST_WAIT = WM_USER + 2;

// Path of the running test binary, set in main before the tests run; the caption test copies the
// file from here.
std::string g_selfPath;

// A dialog whose behaviour each test plugs in through onInit and onWait, and which counts what
// reaches it. Its counters are plain fields because the handlers run on the UI thread; the poster
// thread works from a copied window handle alone.
class GtkDlg : public CDialog {
  public:
    GtkDlg() { SetTemplate(DialogTemplate{L"GtkTest", 468, 558, false, false, {}}); }
    ~GtkDlg() override {
        // Destroying a std::thread that is still joinable terminates the process, so the poster is
        // joined first.
        if (poster.joinable()) poster.join();
    }

    std::function<BOOL(GtkDlg*)> onInit;
    // Called without a check, so it must be set before WM_TEST_WAIT is posted; an empty onInit, by
    // contrast, just counts as TRUE.
    std::function<void()> onWait;
    std::vector<UINT> seenByFilter;
    int ticks = 0;
    int okCalls = 0;
    int cancelCalls = 0;
    int sysCloses = 0;
    bool shownVisible = false;
    std::thread poster;

    BOOL OnInitDialog() override { return onInit ? onInit(this) : TRUE; }
    BOOL PreTranslateMessage(MSG* msg) override {
        // Packs message and key into one number so that a whole sequence compares as a plain
        // vector: WM_KEYDOWN (0x100) with VK_ESCAPE (0x1B) gives 0x1001B.
        seenByFilter.push_back(static_cast<UINT>(msg->message * 0x100 + (msg->wParam & 0xFF)));
        return CDialog::PreTranslateMessage(msg);
    }
    // Like the launcher: Enter and Escape never end the window.
    void OnOK() override { ++okCalls; }
    void OnCancel() override { ++cancelCalls; }

    void OnShowWindow(BOOL show, UINT) { shownVisible = shownVisible || show; }
    void OnTimer(UINT_PTR id) {
        if (id != 120) return;
        // The count goes up on each tick of timer 120, but equals 3 only once, so one thread at
        // most is started here.
        if (++ticks == 3 && !poster.joinable()) {
            // The lambda takes the handle by value, so the other thread never touches the dialog
            // object.
            HWND hwnd = m_hWnd;
            poster = std::thread([hwnd] { ::PostMessage(hwnd, WM_TEST_END, 11, 0); });
        }
    }
    // The low four bits of a system command are reserved for the system and are masked off before
    // comparing: 0xF063 still counts as SC_CLOSE (0xF060). The comparison adds 1 or 0.
    void OnSysCommand(UINT id, LPARAM) { sysCloses += (id & 0xFFF0) == SC_CLOSE; }
    LRESULT OnTestEnd(WPARAM wParam, LPARAM) {
        EndDialog(static_cast<int>(wParam));
        return 0;
    }
    LRESULT OnTestWait(WPARAM, LPARAM) {
        onWait();
        return 0;
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(GtkDlg, CDialog)
ON_WM_SHOWWINDOW()
ON_WM_TIMER()
ON_WM_SYSCOMMAND()
ON_MESSAGE(WM_TEST_END, OnTestEnd)
ON_MESSAGE(WM_TEST_WAIT, OnTestWait)
END_MESSAGE_MAP()

class GtkUiTest : public ::testing::Test {
  protected:
    // Declared before the guard, so the backend is in place first and is released last, after the
    // guard's thread has been joined.
    ScopedUiBackend m_scope{GtkUiBackend()};
    HangGuard m_guard{"GTK window test", std::chrono::seconds(120)};
};

TEST_F(GtkUiTest, ModalLoopRunsTimersAndEndsOnAPostFromAnotherThread) {
    GtkDlg dlg;
    RECT placed{};
    dlg.onInit = [&placed](GtkDlg* d) {
        d->MoveWindow(0, 0, 468, 558, TRUE);
        // Centring needs the final size, so it follows MoveWindow; the rect is read after both.
        d->CenterWindow();
        d->GetWindowRect(&placed);
        d->SetTimer(120, 20);
        return TRUE;
    };
    // 11 is the wParam the poster thread sent, handed to EndDialog by OnTestEnd.
    EXPECT_EQ(dlg.DoModal(), 11);
    // At least 3, not exactly: the timer may tick again before the post is handled.
    EXPECT_GE(dlg.ticks, 3);
    EXPECT_TRUE(dlg.shownVisible);
    // The expected position assumes a 1024 by 768 screen: left is (1024 - 468) / 2 = 278 and top
    // is (768 - 558) / 2 = 105.
    EXPECT_EQ(placed.left, (1024 - 468) / 2);
    EXPECT_EQ(placed.top, (768 - 558) / 2);
    EXPECT_EQ(dlg.GetNativeWindow(), nullptr);  // destroyed with the end of the modal run
}

// The update window's shape: a modeless dialog holding a progress bar, destroyed with its object.
// The bar's widget goes with the window, and its object must not release it a second time.
TEST_F(GtkUiTest, ModelessDialogWithAProgressBarIsDestroyedOnce) {
    // The first pass leaves the window to the object's destructor; the second destroys it
    // beforehand, so the destructor meets a window that is already gone.
    for (bool explicitDestroy : {false, true}) {
        DialogTemplate shape;
        shape.caption = L"Progress";
        shape.width = 474;
        shape.height = 33;
        DialogControlTemplate bar;
        bar.id = 1000;
        bar.rect = RECT{11, 11, 463, 21};
        shape.controls.push_back(bar);
        auto dlg = std::make_unique<CDialog>();
        dlg->SetTemplate(shape);
        ASSERT_TRUE(dlg->Create(0));
        dlg->ShowWindow(SW_SHOWNORMAL);
        dlg->SendDlgItemMessage(1000, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
        dlg->SendDlgItemMessage(1000, PBM_SETPOS, 40, 0);
        if (explicitDestroy) dlg->DestroyWindow();
        // The object goes before the queue is drained, so events left by the destruction are
        // handled in this pass, with no dialog behind them.
        dlg.reset();
        while (gtk_events_pending()) gtk_main_iteration();
    }
}

TEST_F(GtkUiTest, WorkerBoxIsAnsweredWhileTheUiThreadWaitsForTheWorker) {
    qmtest::TempDir dir{"qm-gtk-boxes-"};
    std::string log = dir / "boxes.txt";
    qmtest::ScopedEnvVar mode("QM_MESSAGEBOX", "auto");
    qmtest::ScopedEnvVar answers("QM_MESSAGEBOX_ANSWERS", "no");
    qmtest::ScopedEnvVar logEnv("QM_MESSAGEBOX_LOG", log);
    // Comes after the variables are set, so that the box below is answered from this test's list.
    ResetMessageBoxAnswers();

    GtkDlg dlg;
    // Atomic because the worker writes it and the UI thread reads it.
    std::atomic<int> answer{0};
    int ticksBefore = -1;
    int ticksAfter = -1;
    CWorkerThread worker;
    dlg.onInit = [&](GtkDlg* d) {
        d->SetTimer(120, 10);
        // Posted rather than called, so the wait starts in the running modal loop and not during
        // initialisation.
        d->PostMessage(WM_TEST_WAIT);
        return TRUE;
    };
    dlg.onWait = [&] {
        ASSERT_TRUE(worker.Start(
            [&] { answer = AfxMessageBox(L"Exit Launcher?", MB_YESNO | MB_ICONQUESTION); }));
        ticksBefore = dlg.ticks;
        // The box has to be answered inside this wait without the dialog's 10 ms timer being
        // served, hence the tick count on either side.
        EXPECT_TRUE(WaitForThread(worker));
        ticksAfter = dlg.ticks;
        dlg.EndDialog(12);
    };
    // Only the last line of onWait passes 12, so this result also shows that the wait came to its
    // end.
    EXPECT_EQ(dlg.DoModal(), 12);
    EXPECT_EQ(answer, IDNO);
    EXPECT_EQ(ticksBefore, ticksAfter);  // no timer ran while the UI thread waited
    // One tab-separated record per box: caption, icon, buttons, text and answer.
    std::vector<std::string> expected = {"ui_gtk_tests\tquestion\tyesno\tExit Launcher?\tno"};
    EXPECT_EQ(qmtest::ReadLines(log), expected);
}

// Builds a key press for a widget that is already realized, since the event needs its GdkWindow.
// The caller frees the event with gdk_event_free.
GdkEvent* KeyEvent(GtkWidget* widget, guint keyval, GdkModifierType state) {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    // gdk_event_free drops a reference on the window, so the event must hold one of its own.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = state;
    // GTK 3 expects key events to carry a device and warns about those without one.
    gdk_event_set_device(
        event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    return event;
}

TEST_F(GtkUiTest, KeysReachTheFilterBeforeTheDialogDefaults) {
    GtkDlg dlg;
    dlg.onInit = [](GtkDlg* d) {
        d->PostMessage(WM_TEST_WAIT);
        return TRUE;
    };
    dlg.onWait = [&dlg] {
        GtkWidget* window = static_cast<GtkWidget*>(dlg.GetNativeWindow());
        ASSERT_NE(window, nullptr);
        const struct {
            guint keyval;
            GdkModifierType state;
        } keys[] = {{GDK_KEY_Escape, GdkModifierType(0)},
                    {GDK_KEY_Return, GdkModifierType(0)},
                    {GDK_KEY_F12, GdkModifierType(0)},
                    {GDK_KEY_F4, GDK_MOD1_MASK}};
        for (const auto& k : keys) {
            GdkEvent* event = KeyEvent(window, k.keyval, k.state);
            // Delivered synchronously, so the handlers for one key have run before the next is
            // built.
            gtk_widget_event(window, event);
            gdk_event_free(event);
        }
        // The window manager's close button.
        GdkEvent* close = gdk_event_new(GDK_DELETE);
        close->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
        close->any.send_event = TRUE;
        gtk_widget_event(window, close);
        gdk_event_free(close);
        dlg.EndDialog(1);
    };
    EXPECT_EQ(dlg.DoModal(), 1);
    // Alt (GDK_MOD1_MASK) turns F4 into WM_SYSKEYDOWN. The close button adds no entry here,
    // because it is not a key; it shows up in sysCloses alone.
    std::vector<UINT> expected = {WM_KEYDOWN * 0x100 + VK_ESCAPE, WM_KEYDOWN * 0x100 + VK_RETURN,
                                  WM_KEYDOWN * 0x100 + VK_F12, WM_SYSKEYDOWN * 0x100 + VK_F4};
    EXPECT_EQ(dlg.seenByFilter, expected);
    // Escape makes the one cancel call and Return the one OK call; F12 causes neither.
    EXPECT_EQ(dlg.cancelCalls, 1);
    EXPECT_EQ(dlg.okCalls, 1);
    EXPECT_EQ(dlg.sysCloses, 2);  // Alt+F4 and the close button
}

// A window manager puts the window in a frame of its own and places the frame, and the window may
// hear nothing of it. The window's rect is where the window is on the screen all the same: the
// launcher's drag band is measured from its top.
TEST_F(GtkUiTest, WindowRectIsWhereAWindowManagerFramePutTheWindow) {
    GtkDlg dlg;
    RECT framed{};
    dlg.onInit = [](GtkDlg* d) {
        d->MoveWindow(0, 0, 468, 558, TRUE);
        d->CenterWindow();
        d->PostMessage(WM_TEST_WAIT);
        return TRUE;
    };
    dlg.onWait = [&] {
        GtkWidget* window = static_cast<GtkWidget*>(dlg.GetNativeWindow());
        ASSERT_NE(window, nullptr);
        while (!gtk_widget_get_mapped(window) || gtk_events_pending()) gtk_main_iteration();
        // 278 and 105 are where CenterWindow puts a 468 by 558 window on the 1024 by 768 screen,
        // so the frame starts out where the window already is.
        WindowManagerFrame frame(window, 278, 105, 468, 558);
        ASSERT_TRUE(frame.ok());
        // Moves the frame, not the window inside it; the rect must still follow to (100, 40),
        // giving right 568 and bottom 598.
        frame.Move(100, 40);
        while (gtk_events_pending()) gtk_main_iteration();
        dlg.GetWindowRect(&framed);
        dlg.EndDialog(1);
    };
    EXPECT_EQ(dlg.DoModal(), 1);
    EXPECT_EQ(framed.left, 100);
    EXPECT_EQ(framed.top, 40);
    EXPECT_EQ(framed.right, 100 + 468);
    EXPECT_EQ(framed.bottom, 40 + 558);
}

TEST_F(GtkUiTest, BoxCaptionFollowsTheExecutableName) {
    qmtest::TempDir dir{"qm-gtk-rename-"};
    std::filesystem::path copy = dir.Path() / "QMSteamLauncher.exe";
    std::filesystem::copy_file(g_selfPath, copy, std::filesystem::copy_options::overwrite_existing);
    std::string log = dir / "boxes.txt";

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("QM_MESSAGEBOX", "auto", 1);
        // With no list of answers, the box gets its default one, the "ok" expected in the record.
        unsetenv("QM_MESSAGEBOX_ANSWERS");
        setenv("QM_MESSAGEBOX_LOG", log.c_str(), 1);
        // Passes exactly one argument after the program name, as main checks for argc == 2. The
        // cast gives the variadic call a terminator of pointer type.
        execl(copy.c_str(), copy.c_str(), "--show-box", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers inherited from the test
        // process, and 127 then fails the status check in the parent.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::vector<std::string> expected = {"QMSteamLauncher\terror\tok\tFailed to run it\tok"};
    EXPECT_EQ(qmtest::ReadLines(log), expected);
}

// The program the caption test runs under another name: a real application start-up whose
// InitInstance shows one box.
class BoxApp : public CWinApp {
  public:
    BOOL InitInstance() override {
        AfxMessageBox(L"Failed to run it", MB_ICONERROR);
        return FALSE;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Checked before any test or GTK set-up, so the renamed copy runs as an application and never
    // starts the tests again.
    if (argc == 2 && std::strcmp(argv[1], "--show-box") == 0) {
        // AfxWinMain is not handed the application, so the object must exist before the call.
        BoxApp app;
        return AfxWinMain(argc, argv);
    }
    // Resolves to the real file however the program was started; argv[0] could be a relative path.
    g_selfPath = std::filesystem::read_symlink("/proc/self/exe").string();
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display, so GTK is left alone then. InitGoogleTest must come
    // first, because it is what reads that flag.
    if (!GTEST_FLAG_GET(list_tests) && !InitGtkUi(&argc, &argv)) {
        std::fprintf(stderr, "no display: run under run-with-xvfb.sh or xvfb-run\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
