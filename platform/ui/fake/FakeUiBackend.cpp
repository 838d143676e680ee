/*
 * Plays the window system in memory: windows are plain records, and many calls also add a line to
 * a list of operations that can be read back. Posted tasks and due timers are run one at a time by
 * RunOne, which RunPending and RunModalLoop drive. The mutex covers the task queue and the wake
 * flag, so Post and Wake may come from other threads, while window records and timers are changed
 * without it.
 */
#include "platform/ui/fake/FakeUiBackend.h"

#include "platform/text/Ansi.h"
#include "platform/ui/Wnd.h"

namespace {}  // namespace

// The thread that builds the backend counts as the UI thread from then on.
FakeUiBackend::FakeUiBackend() : m_uiThread(std::this_thread::get_id()) {}

FakeUiBackend::~FakeUiBackend() = default;

void FakeUiBackend::QueueAnswers(std::initializer_list<int> answers) {
    // Added at the end and used from the front, one answer for each box shown.
    m_answers.insert(m_answers.end(), answers.begin(), answers.end());
}

std::vector<FakeUiBackend::Box> FakeUiBackend::Boxes() const {
    return m_boxes;
}

std::vector<std::string> FakeUiBackend::Operations() const {
    return m_operations;
}

FakeUiBackend::WindowState FakeUiBackend::Window(const CWnd* wnd) const {
    auto it = m_windows.find(wnd);
    // An unknown window gives a default state. A destroyed one still gives its last state, since
    // its record is kept.
    return it == m_windows.end() ? WindowState{} : it->second;
}

FakeUiBackend::WindowState* FakeUiBackend::State(CWnd* wnd) {
    auto it = m_windows.find(wnd);
    return it == m_windows.end() ? nullptr : &it->second;
}

void FakeUiBackend::Record(CWnd* wnd, const std::string& operation) {
    WindowState* state = State(wnd);
    // Uses the title of the moment, as in "Setup: show"; after a rename the older lines keep the
    // old title. A window without a record appears as "?".
    m_operations.push_back((state ? ToUtf8(state->title) : std::string("?")) + ": " + operation);
}

bool FakeUiBackend::IsUiThread() const {
    return std::this_thread::get_id() == m_uiThread;
}

void FakeUiBackend::Post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_cv.notify_all();
}

void FakeUiBackend::Wake() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Remembered in a flag, so a wake that comes just before the loop starts to wait is not
        // lost.
        m_woken = true;
    }
    m_cv.notify_all();
}

void FakeUiBackend::CreateNativeWindow(CWnd* wnd, const WindowStyle& style) {
    WindowState& state = m_windows[wnd];
    // A new object can have the address of a dead one and so find its old record; the reset clears
    // flags such as destroyed.
    state = WindowState{};
    state.title = style.title;
    state.decorated = style.decorated;
    state.owner = style.owner;
    state.rect = RECT{0, 0, style.width, style.height};
    // Points into m_windows, so its entries must keep their addresses when others are added.
    wnd->m_pBackendWindow = &state;
    Record(wnd, "create");
}

void FakeUiBackend::CreateProgressBar(CWnd*, CWnd* control, const RECT& rect) {
    WindowState& state = m_windows[control];
    state = WindowState{};
    state.title = L"progress";
    state.rect = rect;
    control->m_pBackendWindow = &state;
}

void FakeUiBackend::SetProgressFraction(CWnd* control, double fraction) {
    if (WindowState* state = State(control)) state->progress = fraction;
}

void FakeUiBackend::DestroyNativeWindow(CWnd* wnd) {
    // Timers go first, so that none is left to come due for a closed window. The erase returns the
    // next entry, which keeps the loop valid.
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        it = it->first.first == wnd ? m_timers.erase(it) : std::next(it);
    }
    if (WindowState* state = State(wnd)) {
        state->destroyed = true;
        state->visible = false;
        Record(wnd, "destroy");
    }
}

void FakeUiBackend::Show(CWnd* wnd, int showCmd) {
    WindowState* state = State(wnd);
    if (!state) return;
    switch (showCmd) {
        case SW_HIDE:
            // The minimised flag is left alone, so a window hidden while minimised still counts as
            // minimised until it is shown normally.
            state->visible = false;
            Record(wnd, "hide");
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
            state->visible = true;
            state->minimized = true;
            Record(wnd, "minimise");
            break;
        default:
            state->visible = true;
            state->minimized = false;
            Record(wnd, "show");
            break;
    }
}

bool FakeUiBackend::IsVisible(CWnd* wnd) {
    WindowState* state = State(wnd);
    return state && state->visible;
}

bool FakeUiBackend::IsMinimized(CWnd* wnd) {
    WindowState* state = State(wnd);
    return state && state->minimized;
}

void FakeUiBackend::SetRect(CWnd* wnd, const RECT& rect) {
    WindowState* state = State(wnd);
    if (!state) return;
    state->rect = rect;
    // The rectangle 10,20,310,220 is written as "move 10,20 300x200".
    Record(wnd, "move " + std::to_string(rect.left) + "," + std::to_string(rect.top) + " " +
                    std::to_string(rect.right - rect.left) + "x" +
                    std::to_string(rect.bottom - rect.top));
}

RECT FakeUiBackend::GetRect(CWnd* wnd) {
    WindowState* state = State(wnd);
    return state ? state->rect : RECT{};
}

RECT FakeUiBackend::GetWorkArea(CWnd*) {
    return m_workArea;
}

void FakeUiBackend::SetTitle(CWnd* wnd, const CString& title) {
    if (WindowState* state = State(wnd)) state->title = title;
}

void FakeUiBackend::SetIconPng(CWnd* wnd, const BYTE*, std::size_t size) {
    // Only the size of the image is kept; the bytes are not looked at.
    if (WindowState* state = State(wnd)) state->iconBytes = size;
    Record(wnd, "icon");
}

void FakeUiBackend::SetTopmost(CWnd* wnd, bool topmost) {
    if (WindowState* state = State(wnd)) state->topmost = topmost;
    Record(wnd, topmost ? "topmost" : "not topmost");
}

void FakeUiBackend::BeginMove(CWnd* wnd, POINT screenPoint) {
    if (WindowState* state = State(wnd)) {
        state->moveArmed = true;
        state->movePoint = screenPoint;
    }
    Record(wnd,
           "begin move " + std::to_string(screenPoint.x) + "," + std::to_string(screenPoint.y));
}

void FakeUiBackend::SetTimer(CWnd* wnd, UINT_PTR id, UINT milliseconds) {
    // A period of 0 would leave the timer due at all times, and RunModalLoop, which looks at its
    // deadline only when RunOne finds nothing, could not time out.
    std::chrono::milliseconds period(milliseconds == 0 ? 1 : milliseconds);
    // The same window and id replace the old timer and start its period anew.
    m_timers[{wnd, id}] = Timer{wnd->m_hWnd, id, period, Clock::now() + period};
}

void FakeUiBackend::KillTimer(CWnd* wnd, UINT_PTR id) {
    m_timers.erase({wnd, id});
}

void FakeUiBackend::NoteDialogEnded(CWnd* wnd, int result) {
    if (WindowState* state = State(wnd)) {
        state->ended = true;
        state->endCode = result;
    }
    Record(wnd, "end " + std::to_string(result));
}

// Runs one task or, if no task waits, the timer that has been due longest; false means there was
// nothing to do.
bool FakeUiBackend::RunOne() {
    std::function<void()> task;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_tasks.empty()) {
            // Taken out under the lock but run after it is released, because a task that posts
            // another would otherwise block on the same mutex.
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
    }
    if (task) {
        task();
        return true;
    }
    Clock::time_point now = Clock::now();
    auto due = m_timers.end();
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->second.due <= now && (due == m_timers.end() || it->second.due < due->second.due)) {
            due = it;
        }
    }
    if (due == m_timers.end()) return false;
    // Counted from now, so missed ticks fold into one: a 100 ms timer due at 1000 and reached at
    // 1350 is next due at 1450.
    due->second.due = now + due->second.period;
    // The handler may kill this timer or destroy the window, so nothing of the entry is used after.
    HWND hwnd = due->second.hwnd;
    UINT_PTR id = due->second.id;
    CWnd::DeliverTimer(hwnd, id);
    return true;
}

void FakeUiBackend::RunPending() {
    size_t budget;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Two tasks and one timer allow three steps. Tasks posted during those steps use up the
        // same budget, so a timer may have to wait for the next call.
        budget = m_tasks.size() + m_timers.size();
    }
    // Only what is there now: a timer that re-arms itself must not keep this going forever.
    while (budget-- > 0 && RunOne()) {
    }
}

bool FakeUiBackend::RunModalLoop(const std::function<bool()>& done) {
    // Counted from this call, so a nested loop has a time limit of its own.
    Clock::time_point deadline = Clock::now() + m_deadline;
    while (!done()) {
        if (RunOne()) continue;
        Clock::time_point wakeAt = deadline;
        // Sleeps no longer than to the next timer; otherwise an idle loop would sleep past its
        // ticks.
        for (const auto& [key, timer] : m_timers) wakeAt = std::min(wakeAt, timer.due);
        std::unique_lock<std::mutex> lock(m_mutex);
        if (Clock::now() >= deadline) {
            m_timedOut = true;
            return false;
        }
        // The condition is tested under the lock, so a task posted since RunOne looked ends the
        // wait at once.
        m_cv.wait_until(lock, wakeAt, [this] { return !m_tasks.empty() || m_woken; });
        m_woken = false;
    }
    return true;
}

int FakeUiBackend::ShowMessageBox(CWnd* owner, const MessageBoxRequest& request) {
    Box box;
    box.caption = request.caption;
    box.text = request.text;
    box.type = request.type;
    box.hadOwner = owner != nullptr;
    // A queued answer wins over the preset one, and that over the default.
    if (!m_answers.empty()) {
        box.answer = m_answers.front();
        m_answers.pop_front();
    } else if (request.presetAnswer != 0) {
        box.answer = request.presetAnswer;
    } else {
        // The mask drops icon and button flags, so MB_YESNO with a question icon still gives
        // IDYES.
        box.answer = (request.type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
    }
    m_boxes.push_back(box);
    return box.answer;
}

void FakeUiBackend::Close(CWnd* wnd) {
    // Takes the same path as a real close button, so the window's handlers for WM_SYSCOMMAND and
    // WM_CLOSE run and may keep it open.
    wnd->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
}
