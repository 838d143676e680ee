// A version block as the Linux Env hands one out, for a test's Env to answer for a launcher that
// carries none (a shell script standing in for one), so the update's version check sees the
// version the test publishes.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/env/VersionRecord.h"

namespace qmtest {

// Fills `data` (`size` bytes) with the block of "a.b.c.d"; false when it does not fit or the
// text is no such version.
inline bool FillVersionBlock(const std::string& version, DWORD size, void* data) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (size < sizeof(VersionBlock) ||
        std::sscanf(version.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4)
        return false;
    VersionBlock block{};
    std::memcpy(block.magic, kVersionMagic, sizeof kVersionMagic);
    block.fixed.dwSignature = VS_FFI_SIGNATURE;
    block.fixed.dwProductVersionMS = (a << 16) | b;
    block.fixed.dwProductVersionLS = (c << 16) | d;
    block.fixed.dwFileVersionMS = block.fixed.dwProductVersionMS;
    block.fixed.dwFileVersionLS = block.fixed.dwProductVersionLS;
    std::memcpy(data, &block, sizeof block);
    return true;
}

}  // namespace qmtest
