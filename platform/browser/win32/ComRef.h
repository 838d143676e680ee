// An owning reference to a COM interface: Release on reset and destruction, nothing else.
// Internal to the Win32 browser backend.
#pragma once

#include <utility>

template <class T>
class ComRef {
  public:
    ComRef() = default;
    // Takes over a reference the caller already owns (an out parameter, a new object).
    explicit ComRef(T* owned) : m_p(owned) {}
    ComRef(const ComRef& other) : m_p(other.m_p) {
        if (m_p) m_p->AddRef();
    }
    ComRef(ComRef&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ComRef& operator=(ComRef other) noexcept {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~ComRef() { reset(); }

    void reset() {
        if (m_p) std::exchange(m_p, nullptr)->Release();
    }
    // Takes over a reference the caller owns.
    void reset(T* owned) {
        reset();
        m_p = owned;
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // For out parameters: drops what is held first.
    T** put() {
        reset();
        return &m_p;
    }
    template <class U>
    ComRef<U> As(REFIID iid) const {
        ComRef<U> out;
        if (m_p) m_p->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
        return out;
    }

  private:
    T* m_p = nullptr;
};
