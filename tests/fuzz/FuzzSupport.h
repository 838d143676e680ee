// What the fuzz targets share: a scratch folder of their own, files written from fuzzer bytes
// (through the tests' own file helper, stopping the run when a write fails), and a check that stops
// the run (a crash libFuzzer keeps the input of) when a target's own promise about its result does
// not hold.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/Files.h"

namespace fuzz {

// A folder made once per process, removed by nobody: the targets overwrite the same few files,
// so it stays a few files large. Under /dev/shm when there is one, so no disk is worn.
inline const std::string& ScratchDir() {
    static const std::string dir = [] {
        std::string templ =
            access("/dev/shm", W_OK) == 0 ? "/dev/shm/qm-fuzz-XXXXXX" : "/tmp/qm-fuzz-XXXXXX";
        if (!mkdtemp(templ.data())) std::abort();
        return templ;
    }();
    return dir;
}

inline std::string ScratchPath(const char* name) {
    return ScratchDir() + "/" + name;
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    if (!qmtest::WriteFile(path, bytes)) std::abort();
}

inline void WriteFileBytes(const std::string& path, const void* data, size_t size) {
    WriteFileBytes(path, std::string(static_cast<const char*>(data), size));
}

[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

#define FUZZ_CHECK(condition)                       \
    do {                                            \
        if (!(condition)) ::fuzz::Fail(#condition); \
    } while (0)

// Makes the scratch folder the current directory, where the launcher's code writes its log and
// its downloads; the log goes to /dev/null there, so a long campaign does not fill a disk with it.
inline void EnterScratchDir() {
    if (chdir(ScratchDir().c_str()) != 0) std::abort();
    unlink("QMSteamLauncher.log");
    if (symlink("/dev/null", "QMSteamLauncher.log") != 0) std::abort();
}

}  // namespace fuzz
