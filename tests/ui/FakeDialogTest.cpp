// The window classes on the display-free backend: modal runs, posts from other threads, timers,
// input routing, placement and the modeless progress window.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/fake/FakeUiBackend.h"

namespace {

// Posted by the tests to end a modal run; its wParam becomes the result of DoModal.
constexpr UINT WM_TEST_END = WM_USER + 1;

// A dialog whose behaviour each test sets through the std::function members and whose calls it
// counts afterwards. An unset hook leaves the default behaviour in place, so a test fills in only
// what it is about.
class TestDlg : public CDialog {
  public:
    explicit TestDlg(DialogTemplate t = DialogTemplate{L"Test", 200, 100, false, false, {}}) {
        SetTemplate(t);
    }

    std::function<BOOL(TestDlg*)> onInit;
    // Returning TRUE consumes the message before CDialog sees it.
    std::function<BOOL(MSG*)> preTranslate;
    // When set, it replaces the default handling altogether, so a close command no longer ends the
    // dialog.
    std::function<void(UINT)> onSysCommand;
    // The calls are still counted, but the base class is not reached and the dialog stays open.
    bool ignoreOkCancel = false;
    std::vector<BOOL> shows;
    std::vector<UINT_PTR> ticks;
    std::vector<UINT> seenByFilter;
    int okCalls = 0;
    int cancelCalls = 0;
    std::thread worker;

    ~TestDlg() override {
        // Destroying a std::thread that is still joinable terminates the process. The join stands
        // in the destructor body because members are destroyed after it.
        if (worker.joinable()) worker.join();
    }

    BOOL OnInitDialog() override { return onInit ? onInit(this) : TRUE; }
    void OnOK() override {
        ++okCalls;
        if (!ignoreOkCancel) CDialog::OnOK();
    }
    void OnCancel() override {
        ++cancelCalls;
        if (!ignoreOkCancel) CDialog::OnCancel();
    }
    BOOL PreTranslateMessage(MSG* msg) override {
        // Noted before the filter runs, so a consumed message is recorded too.
        seenByFilter.push_back(msg->message);
        if (preTranslate && preTranslate(msg)) return TRUE;
        return CDialog::PreTranslateMessage(msg);
    }

    void OnShowWindow(BOOL show, UINT) { shows.push_back(show); }
    void OnSysCommand(UINT id, LPARAM lParam) {
        if (onSysCommand) {
            onSysCommand(id);
        } else {
            CDialog::OnSysCommand(id, lParam);
        }
    }
    void OnTimer(UINT_PTR id) { ticks.push_back(id); }
    // Runs on the dialog's own thread through the message map, even when another thread posted the
    // message.
    LRESULT OnTestEnd(WPARAM wParam, LPARAM) {
        EndDialog(static_cast<int>(wParam));
        return 0;
    }

    DECLARE_MESSAGE_MAP()
};

// A handler runs only if its message is listed here; what is not listed goes on to CDialog's map.
BEGIN_MESSAGE_MAP(TestDlg, CDialog)
ON_WM_SHOWWINDOW()
ON_WM_SYSCOMMAND()
ON_WM_TIMER()
ON_MESSAGE(WM_TEST_END, OnTestEnd)
END_MESSAGE_MAP()

// Ends itself from inside its third tick; a killed timer must not tick again afterwards.
class TickingDlg : public TestDlg {
  public:
    void OnTimer(UINT_PTR id) {
        ticks.push_back(id);
        if (ticks.size() == 3) {
            // The timer is killed before the end is posted, so a tick arriving between the two
            // would show as a fourth entry in ticks.
            KillTimer(120);
            PostMessage(WM_TEST_END, 3, 0);
        }
    }
    DECLARE_MESSAGE_MAP()
};

// This map is searched before TestDlg's, so WM_TIMER reaches the handler above while WM_TEST_END
// still finds the inherited one.
BEGIN_MESSAGE_MAP(TickingDlg, TestDlg)
ON_WM_TIMER()
END_MESSAGE_MAP()

class FakeDialogTest : public ::testing::Test {
  protected:
    // Declared before m_scope, which holds its address, and so destroyed after it.
    FakeUiBackend m_fake;
    ScopedUiBackend m_scope{&m_fake};
    HangGuard m_guard{"fake dialog test"};

    // Looks for one complete entry such as "Test: minimise"; a partial match does not count.
    bool HasOperation(const std::string& op) const {
        auto ops = m_fake.Operations();
        return std::find(ops.begin(), ops.end(), op) != ops.end();
    }
};

TEST_F(FakeDialogTest, ModalRunEndsOnMessagePostedFromAnotherThread) {
    TestDlg dlg;
    dlg.onInit = [](TestDlg* d) {
        // The thread gets a copy of the handle and does not touch the dialog object.
        HWND hwnd = d->m_hWnd;
        d->worker = std::thread([hwnd] {
            // The pause gives the modal loop time to start waiting, so the post has to wake it.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            PostMessage(hwnd, WM_TEST_END, 42, 0);
        });
        return TRUE;
    };
    EXPECT_EQ(dlg.DoModal(), 42);
    EXPECT_FALSE(m_fake.TimedOut());
    EXPECT_EQ(dlg.shows, std::vector<BOOL>{TRUE});
    auto ops = m_fake.Operations();
    // The whole list is compared, so an extra or reordered operation fails as well.
    std::vector<std::string> expected = {"Test: create", "Test: show", "Test: end 42",
                                         "Test: destroy"};
    EXPECT_EQ(ops, expected);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST_F(FakeDialogTest, TimerTicksUntilKilled) {
    TickingDlg dlg;
    dlg.onInit = [](TestDlg* d) {
        // The short interval keeps the test quick. Three ticks are needed, because the third one
        // posts the result.
        d->SetTimer(120, 5);
        return TRUE;
    };
    EXPECT_EQ(dlg.DoModal(), 3);
    EXPECT_EQ(dlg.ticks, (std::vector<UINT_PTR>{120, 120, 120}));
}

// Each start-up function ends the run in its own way, and the differing results 5, 6 and 7 prove
// which end was taken.
TEST_F(FakeDialogTest, StartUpDecidesWhetherTheWindowIsShown) {
    struct Case {
        const char* name;
        std::function<BOOL(TestDlg*)> init;
        INT_PTR result;
        std::vector<BOOL> shows;
    };
    const Case cases[] = {
        {"ended in start-up never shows",
         [](TestDlg* d) {
             d->EndDialog(5);
             return FALSE;
         },
         5,
         {}},
        {"hidden in start-up stays hidden",
         [](TestDlg* d) {
             // The hidden placement must survive start-up. The posted message still ends the run
             // with 6, so the loop serves a window that is not shown.
             WINDOWPLACEMENT wp;
             d->GetWindowPlacement(&wp);
             wp.showCmd = SW_HIDE;
             d->SetWindowPlacement(&wp);
             d->PostMessage(WM_TEST_END, 6, 0);
             return FALSE;
         },
         6,
         {}},
        {"plain start-up is shown once",
         [](TestDlg* d) {
             d->PostMessage(WM_TEST_END, 7, 0);
             return TRUE;
         },
         7,
         {TRUE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDlg dlg;
        dlg.onInit = c.init;
        EXPECT_EQ(dlg.DoModal(), c.result);
        EXPECT_EQ(dlg.shows, c.shows);
    }
}

TEST_F(FakeDialogTest, PostToAWindowThatIsGoneIsDropped) {
    HWND gone = nullptr;
    {
        TestDlg dlg;
        dlg.onInit = [&gone](TestDlg* d) {
            // Saved while the window exists, because m_hWnd is null again after the run.
            gone = d->m_hWnd;
            d->EndDialog(1);
            return FALSE;
        };
        dlg.DoModal();
    }
    ASSERT_NE(gone, nullptr);
    // Posting reports success although the target is gone; the message is dropped later, when the
    // queue is run.
    EXPECT_TRUE(PostMessage(gone, WM_TEST_END, 1, 0));
    m_fake.RunPending();  // must neither crash nor reach any window
    EXPECT_EQ(CWnd::FromHandle(gone), nullptr);
}

// Input goes through PreTranslateMessage first; what it leaves takes the dialog's defaults.
TEST_F(FakeDialogTest, InputRouting) {
    // The first two flags set the dialog up and the remaining fields are what must come of it.
    struct Case {
        const char* name;
        UINT message;
        WPARAM key;
        bool filterConsumes;
        bool ignoreOkCancel;
        bool consumed;
        int okCalls;
        int cancelCalls;
        bool sysClose;
    };
    // An ignored Enter still counts one OnOK call, but as that call did not end the dialog, the
    // key is not consumed. The Alt+F4 row ignores OK and Cancel so that only the system command
    // can account for the result.
    const Case cases[] = {
        {"Enter ends through OnOK", WM_KEYDOWN, VK_RETURN, false, false, true, 1, 0, false},
        {"Escape ends through OnCancel", WM_KEYDOWN, VK_ESCAPE, false, false, true, 0, 1, false},
        {"ignored Enter goes on to the content", WM_KEYDOWN, VK_RETURN, false, true, false, 1, 0,
         false},
        {"filter sees Escape before OnCancel", WM_KEYDOWN, VK_ESCAPE, true, false, true, 0, 0,
         false},
        {"Alt+F4 is the system close", WM_SYSKEYDOWN, VK_F4, false, true, true, 0, 0, true},
        {"other keys go to the content", WM_KEYDOWN, 'A', false, false, false, 0, 0, false},
        {"right press goes to the content", WM_RBUTTONDOWN, 0, false, false, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDlg dlg;
        dlg.ignoreOkCancel = c.ignoreOkCancel;
        bool sysClose = false;
        // The low four bits of a system command are reserved for the system, so they are masked
        // off before the comparison: 0xF063 counts as SC_CLOSE, 0xF060.
        dlg.onSysCommand = [&sysClose](UINT id) { sysClose = (id & 0xFFF0) == SC_CLOSE; };
        dlg.preTranslate = [&c](MSG*) { return c.filterConsumes ? TRUE : FALSE; };
        bool consumed = false;
        dlg.onInit = [&](TestDlg* d) {
            MSG msg;
            msg.hwnd = d->m_hWnd;
            msg.message = c.message;
            msg.wParam = c.key;
            // Called directly from start-up, because a posted message would give no return value
            // to check.
            consumed = d->RouteInputMessage(msg);
            // Ends the runs whose input left the dialog open.
            d->PostMessage(WM_TEST_END, 99, 0);
            return TRUE;
        };
        dlg.DoModal();
        // Only the first entry is compared, since later messages may pass the filter too.
        EXPECT_EQ(dlg.seenByFilter.front(), c.message);
        EXPECT_EQ(consumed, c.consumed);
        EXPECT_EQ(dlg.okCalls, c.okCalls);
        EXPECT_EQ(dlg.cancelCalls, c.cancelCalls);
        EXPECT_EQ(sysClose, c.sysClose);
    }
}

TEST_F(FakeDialogTest, WindowManagerCloseIsTheSystemCloseCommand) {
    // Left to the default, the close ends the dialog with IDCANCEL.
    TestDlg plain;
    plain.onInit = [this](TestDlg* d) {
        m_fake.Close(d);
        return TRUE;
    };
    EXPECT_EQ(plain.DoModal(), IDCANCEL);

    // A handler that declines keeps the window open.
    TestDlg asking;
    int asked = 0;
    // The hook does not call the base class, which is how it declines. The comparison adds 1 for a
    // close and 0 for another command.
    asking.onSysCommand = [&asked](UINT id) { asked += (id & 0xFFF0) == SC_CLOSE; };
    asking.onInit = [this](TestDlg* d) {
        m_fake.Close(d);
        d->PostMessage(WM_TEST_END, 8, 0);
        return TRUE;
    };
    EXPECT_EQ(asking.DoModal(), 8);
    EXPECT_EQ(asked, 1);
}

TEST_F(FakeDialogTest, CaptionPressArmsAWindowMove) {
    TestDlg dlg;
    dlg.onInit = [](TestDlg* d) {
        // MAKELPARAM puts x in the low word and y in the high word, and both come back in the
        // recorded operation.
        d->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(300, 130));
        d->PostMessage(WM_TEST_END, 1, 0);
        return TRUE;
    };
    dlg.DoModal();
    EXPECT_TRUE(HasOperation("Test: begin move 300,130"));
}

TEST_F(FakeDialogTest, PlacementMinimiseAndTopmost) {
    // The area starts at 30 and is 738 high. Centring gives left (1024 - 468) / 2 = 278 and top 30
    // + (738 - 558) / 2 = 120; on a screen of 768 without the offset, top would be 105.
    m_fake.SetWorkArea(RECT{0, 30, 1024, 768});
    TestDlg dlg;
    RECT centred{};
    bool iconic = false;
    dlg.onInit = [&](TestDlg* d) {
        d->MoveWindow(0, 0, 468, 558, TRUE);
        d->CenterWindow();
        d->GetWindowRect(&centred);
        // The zeros are ignored because of SWP_NOMOVE and SWP_NOSIZE; without those flags the
        // window would lose the place just checked.
        d->SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        d->ShowWindow(SW_SHOWMINIMIZED);
        // Read during the run, because the window no longer exists once DoModal returns.
        iconic = d->IsIconic();
        d->PostMessage(WM_TEST_END, 1, 0);
        return TRUE;
    };
    dlg.DoModal();
    EXPECT_EQ(centred.left, 278);
    EXPECT_EQ(centred.top, 120);  // centred on the work area, not on the whole screen
    EXPECT_EQ(centred.right - centred.left, 468);
    EXPECT_EQ(centred.bottom - centred.top, 558);
    EXPECT_TRUE(iconic);
    EXPECT_TRUE(m_fake.Window(&dlg).topmost);
    EXPECT_TRUE(HasOperation("Test: move 278,120 468x558"));
    EXPECT_TRUE(HasOperation("Test: minimise"));
    // Minimised is still shown (on the taskbar): no WM_SHOWWINDOW beyond the first showing.
    EXPECT_EQ(dlg.shows, std::vector<BOOL>{TRUE});
}

TEST_F(FakeDialogTest, ModelessDialogWithProgressBar) {
    DialogTemplate t{L"Update", 474, 40, true, false, {}};
    // The id 1000 is the one the messages below address.
    t.controls.push_back({1000, DialogControlTemplate::Kind::ProgressBar, RECT{10, 10, 460, 20}});
    TestDlg dlg(t);
    // Create returns at once and leaves the window hidden until ShowWindow.
    ASSERT_TRUE(dlg.Create(0));
    EXPECT_FALSE(dlg.IsWindowVisible());
    dlg.CenterWindow(CWnd::GetDesktopWindow());
    dlg.ShowWindow(SW_SHOWNORMAL);
    EXPECT_TRUE(dlg.IsWindowVisible());

    CWnd* bar = dlg.GetDlgItem(1000);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(dlg.GetDlgItem(1001), nullptr);
    // The range is packed as low word 0 and high word 100, so position 40 reads back as 0.4.
    dlg.SendDlgItemMessage(1000, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    dlg.SendDlgItemMessage(1000, PBM_SETPOS, 40, 0);
    EXPECT_DOUBLE_EQ(m_fake.Window(bar).progress, 0.4);
    // The cast relies on the template having made this control a ProgressBar.
    static_cast<CProgressCtrl*>(bar)->SetPos(150);  // beyond the range: full
    EXPECT_DOUBLE_EQ(m_fake.Window(bar).progress, 1.0);

    // Closing a modeless dialog cancels it, which hides it without destroying it.
    dlg.SendMessage(WM_CLOSE);
    EXPECT_FALSE(dlg.IsWindowVisible());
    EXPECT_NE(dlg.m_hWnd, nullptr);
    EXPECT_EQ(dlg.m_nModalResult, IDCANCEL);
    // Needed because cancelling only hid the window; a modeless dialog is destroyed by its owner.
    dlg.DestroyWindow();
    EXPECT_TRUE(m_fake.Window(&dlg).destroyed);
}

TEST_F(FakeDialogTest, HungModalLoopGivesUpAtTheDeadline) {
    // Nothing ends this dialog, so the deadline has to. It is kept at 50 ms because the test waits
    // it out in full.
    m_fake.SetLoopDeadline(std::chrono::milliseconds(50));
    TestDlg dlg;
    // With the deadline reached, DoModal returns -1, which the other tests do not use as a result.
    EXPECT_EQ(dlg.DoModal(), -1);
    EXPECT_TRUE(m_fake.TimedOut());
}

}  // namespace
