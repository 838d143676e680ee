// FakeUiBackend: the window platform with no display, for unit tests of the launcher's windows.
//
// Contract:
//   - The thread that constructs it is its UI thread. Install it with ScopedUiBackend.
//   - Posted tasks and timers run from one queue on the UI thread, inside RunModalLoop (a dialog's
//     DoModal) or RunPending(). Timers follow the real clock (a 300 ms timer ticks about every
//     300 ms), so a test that waits for a worker sees the ticks a user would.
//   - A modal loop that is still running after the deadline (default 60 s) gives up: DoModal then
//     returns -1 and TimedOut() is true, so a hung test fails instead of hanging.
//   - Every window operation is recorded in Operations() as "<title>: <operation>", e.g.
//     "Update: create", "Update: show", "Update: hide", "Update: minimise", "Update: move 10,20
//     468x558", "Update: topmost", "Update: end 2", "Update: destroy"; Window() gives a
//     window's current state.
//   - Message boxes are answered at once from the scripted answers (QueueAnswers), else with the
//     answer mode's answer, else with the default button, and recorded in Boxes().
//   - Input is simulated by building a MSG and calling CWnd::RouteInputMessage; Close() is the
//     window manager's close button.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/UiBackend.h"

class FakeUiBackend : public UiBackend {
  public:
    struct WindowState {
        CString title;
        bool decorated = true;
        CWnd* owner = nullptr;  // the window that owns this one, if any
        bool visible = false;
        bool minimized = false;
        bool topmost = false;
        bool destroyed = false;
        bool moveArmed = false;
        POINT movePoint;
        RECT rect;
        size_t iconBytes = 0;
        double progress = 0;  // a progress control's fraction, 0..1
        int endCode = 0;
        bool ended = false;
    };

    struct Box {
        CString caption;
        CString text;
        UINT type = 0;
        bool hadOwner = false;
        int answer = 0;
    };

    FakeUiBackend();
    ~FakeUiBackend() override;

    void QueueAnswers(std::initializer_list<int> answers);
    std::vector<Box> Boxes() const;
    std::vector<std::string> Operations() const;
    // The state of a window (or control) while it exists; after it has gone, its last state.
    WindowState Window(const CWnd* wnd) const;
    void SetWorkArea(const RECT& area) { m_workArea = area; }
    void SetLoopDeadline(std::chrono::milliseconds deadline) { m_deadline = deadline; }
    bool TimedOut() const { return m_timedOut; }
    // Runs the tasks already posted and the timers already due, without waiting.
    void RunPending();
    // The window manager's close button.
    void Close(CWnd* wnd);

    bool IsUiThread() const override;
    void Post(std::function<void()> task) override;
    void CreateNativeWindow(CWnd* wnd, const WindowStyle& style) override;
    void CreateProgressBar(CWnd* dialog, CWnd* control, const RECT& rect) override;
    void SetProgressFraction(CWnd* control, double fraction) override;
    void DestroyNativeWindow(CWnd* wnd) override;
    void Show(CWnd* wnd, int showCmd) override;
    bool IsVisible(CWnd* wnd) override;
    bool IsMinimized(CWnd* wnd) override;
    void SetRect(CWnd* wnd, const RECT& rect) override;
    RECT GetRect(CWnd* wnd) override;
    RECT GetWorkArea(CWnd* wnd) override;
    void SetTitle(CWnd* wnd, const CString& title) override;
    void SetIconPng(CWnd* wnd, const BYTE* png, std::size_t size) override;
    void SetTopmost(CWnd* wnd, bool topmost) override;
    void BeginMove(CWnd* wnd, POINT screenPoint) override;
    void SetTimer(CWnd* wnd, UINT_PTR id, UINT milliseconds) override;
    void KillTimer(CWnd* wnd, UINT_PTR id) override;
    bool RunModalLoop(const std::function<bool()>& done) override;
    void Wake() override;
    void NoteDialogEnded(CWnd* wnd, int result) override;
    int ShowMessageBox(CWnd* owner, const MessageBoxRequest& request) override;

  private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        HWND hwnd;
        UINT_PTR id;
        std::chrono::milliseconds period;
        Clock::time_point due;
    };
    WindowState* State(CWnd* wnd);
    void Record(CWnd* wnd, const std::string& operation);
    // Runs one posted task or one due timer; false when there was nothing to run.
    bool RunOne();

    std::thread::id m_uiThread;
    mutable std::mutex m_mutex;  // guards m_tasks and m_woken (the only state other threads touch)
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_tasks;
    bool m_woken = false;

    std::map<const CWnd*, WindowState> m_windows;
    std::map<std::pair<const CWnd*, UINT_PTR>, Timer> m_timers;
    std::vector<std::string> m_operations;
    std::vector<Box> m_boxes;
    std::deque<int> m_answers;
    RECT m_workArea{0, 0, 1024, 768};
    std::chrono::milliseconds m_deadline{60000};
    bool m_timedOut = false;
};
