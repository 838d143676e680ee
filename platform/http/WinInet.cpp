#include "platform/http/WinInet.h"

#include <atomic>

namespace {
std::atomic<InternetApi*> g_current{nullptr};
}  // namespace

InternetApi* InternetApi::Current() {
    InternetApi* api = g_current.load(std::memory_order_acquire);
    return api ? api : CurlInternetApi();
}

InternetApi* InternetApi::Swap(InternetApi* api) {
    InternetApi* previous = g_current.exchange(api, std::memory_order_acq_rel);
    return previous ? previous : CurlInternetApi();
}
