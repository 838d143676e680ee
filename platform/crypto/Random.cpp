#include "platform/crypto/Random.h"

#include <sodium.h>

namespace crypto {

bool RandomBytes(void* out, std::size_t size) {
    static const bool ready = sodium_init() >= 0;
    if (!ready) return false;
    randombytes_buf(out, size);
    return true;
}

}  // namespace crypto
