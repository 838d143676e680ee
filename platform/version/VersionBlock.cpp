/*
 * Turns dotted version text into four 16-bit numbers with a strict left-to-right digit scan.
 */
#include "platform/version/VersionBlock.h"

bool ParseVersionText(const std::string& text, std::uint16_t version[4]) {
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        size_t end = i < 3 ? text.find('.', pos) : text.size();
        // An empty part fails; the five-digit cap bounds value at 99999, so it cannot overflow
        // before the range check.
        if (end == std::string::npos || end == pos || end - pos > 5) return false;
        unsigned long value = 0;
        for (size_t k = pos; k < end; ++k) {
            if (text[k] < '0' || text[k] > '9') return false;
            value = value * 10 + static_cast<unsigned long>(text[k] - '0');
        }
        if (value > 0xFFFF) return false;
        version[i] = static_cast<std::uint16_t>(value);
        pos = end + 1;
    }
    return true;
}
