// How one broken release fails its start: a launcher built from the program's own sources with
// this file beside them. Its static object acts before main, so nothing of the launcher's own
// start-up (the crash guard, the log, the update check) runs before the fault does; the slow
// release goes on to the launcher's normal start afterwards. One of the QM_START_* macros picks
// the fault (tests/e2e_update/releases/CMakeLists.txt).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#ifdef QM_START_NEEDS_LIBRARY
#include "tests/e2e_update/releases/ReleaseLibrary.h"
#endif

namespace {

using namespace std::chrono_literals;

struct StartFault {
    StartFault() {
#if defined(QM_START_EXITS)
        std::_Exit(3);
#elif defined(QM_START_CRASHES)
        // A pointer the compiler cannot see through, so the write really faults.
        volatile int* volatile nowhere = nullptr;
        *nowhere = 1;
#elif defined(QM_START_HANGS)
        // Hung for good as far as any watch is concerned; bounded all the same, so a run that
        // lost sight of it leaves no process behind for long.
        std::this_thread::sleep_for(10min);
        std::_Exit(4);
#elif defined(QM_START_SLOW)
        // A slow machine's start; a test that must act while it lasts holds it longer with a
        // file named slow-release.hold in the working folder (for at most a minute).
        std::this_thread::sleep_for(2s);
        std::error_code ignored;
        for (auto waited = 0ms;
             waited < 60s && std::filesystem::exists("slow-release.hold", ignored);
             waited += 50ms) {
            std::this_thread::sleep_for(50ms);
        }
#elif defined(QM_START_NEEDS_LIBRARY)
        // A use of the library, so the linker keeps it among the program's needs.
        ReleaseLibraryMark();
#elif defined(QM_START_UNREACHED)
        // The fault is in how the image is made: nothing of it runs.
#else
#error "no QM_START_* fault chosen"
#endif
    }
};

const StartFault fault;

}  // namespace
