// A program its starter watches until the program has shown that it works (the self-update's
// new launcher on probation): it can be asked, without waiting, whether it still runs or how it
// ended, and ended by its own handle, never by a name or a number another program could have
// taken.
//
// Contract: RAII over Env's child calls (Env::StartChild and the rest), so a test fails or
// records them through the Env seam. The child is let go of, never ended, when the object goes:
// a watched program that has proved itself runs on. One thread uses an object at a time.
#pragma once

#include <vector>

#include "platform/env/Env.h"
#include "platform/text/CString.h"

class WatchedProcess {
  public:
    WatchedProcess() = default;
    ~WatchedProcess();
    WatchedProcess(const WatchedProcess&) = delete;
    WatchedProcess& operator=(const WatchedProcess&) = delete;

    // Starts `file` as a program (whatever its name ends with) with `arguments`, each reaching
    // it exactly as given; 0, or the reason of the failed start (errno on Linux, the system's
    // error code on Windows).
    int Start(const CString& file, const std::vector<CString>& arguments);
    // Whether it still runs, or how it ended; false when the system cannot tell (or it was
    // never started).
    bool Poll(ChildEnd* end);
    // Ends it at once and waits until it has ended; true also when it had ended already.
    bool End();
    DWORD Pid() const { return m_child.pid > 0 ? static_cast<DWORD>(m_child.pid) : 0; }

  private:
    WatchedChild m_child;
    bool m_started = false;
};
