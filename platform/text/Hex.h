// Lowercase hexadecimal text, as keys, digests and signatures are written in the update's files
// and build settings.
//
// Contract: pure functions; nothing throws. LowerHexValue may run at compile time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// 0 to 15 for '0'-'9' and 'a'-'f'; -1 for anything else (capitals included).
constexpr int LowerHexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Whether `text` is exactly `digits` lowercase hexadecimal digits.
inline bool IsLowerHex(std::string_view text, std::size_t digits) {
    if (text.size() != digits) return false;
    for (char c : text)
        if (LowerHexValue(c) < 0) return false;
    return true;
}

// Two lowercase digits a byte.
inline std::string ToLowerHex(const void* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string out;
    out.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}
