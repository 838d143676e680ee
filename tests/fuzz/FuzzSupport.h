// What the fuzz targets share: a scratch folder of their own, files written from fuzzer bytes,
// and a check that stops the run (a crash libFuzzer keeps the input of) when a target's own
// promise about its result does not hold.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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

inline void WriteFileBytes(const std::string& path, const void* data, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n <= 0) std::abort();
        p += n;
        size -= static_cast<size_t>(n);
    }
    close(fd);
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    WriteFileBytes(path, bytes.data(), bytes.size());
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
