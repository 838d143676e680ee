#include "platform/ui/UiBackend.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
std::atomic<UiBackend*> g_backend{nullptr};
}  // namespace

UiBackend* UiBackend::Current() {
    UiBackend* backend = g_backend.load(std::memory_order_acquire);
    if (!backend) {
        std::fputs("window platform used before a window backend was installed\n", stderr);
        std::abort();
    }
    return backend;
}

bool UiBackend::Installed() {
    return g_backend.load(std::memory_order_acquire) != nullptr;
}

UiBackend* UiBackend::Swap(UiBackend* backend) {
    return g_backend.exchange(backend, std::memory_order_acq_rel);
}
