// What the fuzz targets share: a scratch folder of their own whose files live in memory
// (MemoryEnv), files written there from fuzzer bytes (stopping the run when a write fails), and a
// check that stops the run (a crash libFuzzer keeps the input of) when a target's own promise
// about its result does not hold.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/env/Env.h"
#include "tests/fuzz/MemoryEnv.h"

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

// The scratch folder's files, but the log, in memory, installed as the Env for the process's life
// on first use: from then on the launcher's code finds there only what a target put there.
inline MemoryEnv& MemoryFiles() {
    static MemoryEnv env(Env::Default(), ScratchDir(), {"QMSteamLauncher.log"});
    static ScopedEnv installed(&env);
    return env;
}

// A file of the scratch folder (a name, no folder), replaced by these bytes.
inline void WriteFileBytes(const std::string& name, const std::string& bytes) {
    if (!MemoryFiles().Put(name, bytes)) std::abort();
}

inline void WriteFileBytes(const std::string& name, const void* data, size_t size) {
    WriteFileBytes(name, std::string(static_cast<const char*>(data), size));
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
// its downloads, and puts its files in memory; the log goes to /dev/null there, so a long
// campaign does not fill a disk or the memory with it.
inline void EnterScratchDir() {
    if (chdir(ScratchDir().c_str()) != 0) std::abort();
    unlink("QMSteamLauncher.log");
    if (symlink("/dev/null", "QMSteamLauncher.log") != 0) std::abort();
    MemoryFiles();
}

}  // namespace fuzz
