// InternetHandle: sole owner of one internet handle. The handle goes back to InternetCloseHandle
// exactly once: at Close() or, failing that, when the owner goes out of scope, so that no way out
// of a download can leave a session or a connection behind.
#pragma once

#include <utility>

#include "platform/http/InternetApi.h"

class InternetHandle {
  public:
    InternetHandle() = default;
    explicit InternetHandle(HINTERNET handle) : m_handle(handle) {}
    InternetHandle(InternetHandle&& other) noexcept
        : m_handle(std::exchange(other.m_handle, nullptr)) {}
    InternetHandle& operator=(InternetHandle&& other) noexcept {
        if (this != &other) {
            Close();
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    ~InternetHandle() { Close(); }

    HINTERNET get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

    void Close() {
        if (m_handle) inet::InternetCloseHandle(std::exchange(m_handle, nullptr));
    }

  private:
    HINTERNET m_handle = nullptr;
};
