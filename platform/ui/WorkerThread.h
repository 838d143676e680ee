// The worker-thread rule: a worker never needs the UI thread to be free, and the UI thread never
// waits for a worker with a bare join.
//
// Contract:
//   - RunOnUiThread(task), called on a worker, queues the task for the UI thread (mutex and
//     condition variable), wakes the UI thread's loop, and waits until the task has run there; on
//     the UI thread it runs the task at once. Message boxes asked for by a worker go this way.
//   - WaitForThread(worker), called on the UI thread, runs only those queued tasks (no posted
//     messages, no timers: they are held back, see ScopedMessageHold) until the worker has ended,
//     then joins it. A worker that shows a box while the UI thread waits for it therefore gets
//     its answer and ends, and the wait cannot deadlock on the box.
//   - CWorkerThread is a std::thread that says when its body has returned; its destructor joins.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

void RunOnUiThread(const std::function<void()>& task);
// Runs the queued tasks now (UI thread); the backends call it from their loops.
void RunQueuedUiTasks();

class CWorkerThread {
  public:
    CWorkerThread() = default;
    explicit CWorkerThread(std::function<void()> body);
    ~CWorkerThread();
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // Starts the body; false when the thread could not be made.
    bool Start(std::function<void()> body);
    bool Started() const { return m_thread.joinable(); }
    bool HasEnded() const { return m_ended.load(std::memory_order_acquire); }

  private:
    friend bool WaitForThread(CWorkerThread& worker);
    std::thread m_thread;
    std::atomic<bool> m_ended{false};
};

// UI thread: see above. Returns false when there was no thread to wait for.
bool WaitForThread(CWorkerThread& worker);
