// Random bytes from the system's own source, through libsodium on both builds (the same
// library that makes the publisher's keys).
//
// Contract: nothing throws; false only when the library could not be made ready. Any thread.
#pragma once

#include <cstddef>

namespace crypto {

bool RandomBytes(void* out, std::size_t size);

}  // namespace crypto
