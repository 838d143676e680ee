// The window platform's tests' own helper: a hang guard. Files, environment settings and the
// like come from tests/support.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

// Ends the process with a message when the test has not finished by the deadline, so that a
// deadlock fails the run instead of stalling it. The deadline is generous: it detects a hang, it
// does not measure speed.
class HangGuard {
  public:
    explicit HangGuard(const char* what, std::chrono::seconds deadline = std::chrono::seconds(60))
        : m_thread([this, what, deadline] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_cv.wait_for(lock, deadline, [this] { return m_done; })) {
                  std::fprintf(stderr, "hang: %s did not finish\n", what);
                  std::abort();
              }
          }) {}
    ~HangGuard() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::thread m_thread;
};
