/*
 * Lets a worker run a task on the UI thread, and lets the UI thread wait for a worker without
 * blocking such tasks. RunOnUiThread queues a pointer to an item on the worker's stack and sleeps
 * until it is marked done; RunQueuedUiTasks, called from the backend's loop or from WaitForThread,
 * runs it. One mutex guards the queue and the done marks.
 */
#include "platform/ui/WorkerThread.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/ui/UiBackend.h"
#include "platform/ui/Wnd.h"

namespace {

struct UiTask {
    const std::function<void()>* body;
    bool done = false;
};

// One queue for the process: its condition variable also carries "a worker has ended", so the
// UI thread's wait wakes for either.
std::mutex g_mutex;
std::condition_variable g_changed;
std::deque<UiTask*> g_tasks;

}  // namespace

void RunOnUiThread(const std::function<void()>& task) {
    UiBackend* backend = UiBackend::Current();
    if (backend->IsUiThread()) {
        task();
        return;
    }
    UiTask item{&task};
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_tasks.push_back(&item);
    }
    g_changed.notify_all();
    // Wakes a UI thread that sits in its ordinary loop rather than in WaitForThread.
    backend->Post(&RunQueuedUiTasks);
    std::unique_lock<std::mutex> lock(g_mutex);
    g_changed.wait(lock, [&item] { return item.done; });
}

void RunQueuedUiTasks() {
    std::unique_lock<std::mutex> lock(g_mutex);
    while (!g_tasks.empty()) {
        UiTask* item = g_tasks.front();
        g_tasks.pop_front();
        // Run without the lock, so that other workers can queue meanwhile and the task can itself
        // drain the queue.
        lock.unlock();
        (*item->body)();
        lock.lock();
        // Once the lock is released the worker may return and its item is gone, so nothing touches
        // it after this.
        item->done = true;
        g_changed.notify_all();
    }
}

CWorkerThread::CWorkerThread(std::function<void()> body) {
    Start(std::move(body));
}

CWorkerThread::~CWorkerThread() {
    if (m_thread.joinable()) m_thread.join();
}

bool CWorkerThread::Start(std::function<void()> body) {
    // A thread that has ended but was not joined still counts, so WaitForThread must come before a
    // second Start.
    if (m_thread.joinable()) return false;
    m_ended.store(false, std::memory_order_release);
    try {
        m_thread = std::thread([this, body = std::move(body)] {
            body();
            {
                // Without the lock the flag could change between the waiter's check and its sleep,
                // and the wake would be lost.
                std::lock_guard<std::mutex> lock(g_mutex);
                m_ended.store(true, std::memory_order_release);
            }
            g_changed.notify_all();
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool WaitForThread(CWorkerThread& worker) {
    if (!worker.m_thread.joinable()) return false;
    ScopedMessageHold hold;
    std::unique_lock<std::mutex> lock(g_mutex);
    for (;;) {
        g_changed.wait(lock, [&worker] { return !g_tasks.empty() || worker.HasEnded(); });
        if (!g_tasks.empty()) {
            lock.unlock();
            RunQueuedUiTasks();
            lock.lock();
            continue;
        }
        break;
    }
    lock.unlock();
    worker.m_thread.join();
    return true;
}
