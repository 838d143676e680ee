// Seam<T>: the one shape of every platform piece that a test replaces (Env, the internet API, the
// window backend, the HTML dialog's browser factory).
//
//   class Thing : public Seam<Thing> { ... static Thing* Default(); };
//
// - Thing::Current() is never null: the piece installed last, or Thing::Default() when none is.
//   The default is what production runs on, except where the real backend sits in a library
//   above the interface (the window backend): then the default refuses every call with a clear
//   message and the program's entry installs the real one.
// - Scoped<Thing> installs a piece for its own life and restores the previous one (a test
//   installs per test; AfxWinMain installs the GTK window backend for the program's run).
// - A ThingWrapper beside the interface forwards every call to another piece, so a test
//   overrides only the calls it records or fails and passes the rest to Thing::Current().
//
// Any thread may call Current(); installing and restoring is for one thread at a time, while no
// other thread is using the piece (a test's set-up and tear-down, a program's start).
#pragma once

#include <atomic>

template <class T>
class Scoped;

template <class T>
class Seam {
  public:
    static T* Current() {
        T* installed = Slot().load(std::memory_order_acquire);
        return installed ? installed : T::Default();
    }
    // Whether a piece is installed (Current() is not the default).
    static bool Installed() { return Slot().load(std::memory_order_acquire) != nullptr; }

  private:
    friend class Scoped<T>;
    static T* Swap(T* piece) { return Slot().exchange(piece, std::memory_order_acq_rel); }
    static std::atomic<T*>& Slot() {
        static std::atomic<T*> slot{nullptr};
        return slot;
    }
};

template <class T>
class Scoped {
  public:
    explicit Scoped(T* piece) : m_previous(Seam<T>::Swap(piece)) {}
    ~Scoped() { Seam<T>::Swap(m_previous); }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

  private:
    T* m_previous;
};
