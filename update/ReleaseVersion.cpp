#include "update/ReleaseVersion.h"

#include <cstddef>

std::optional<ReleaseVersion> ParseReleaseVersion(std::string_view text) {
    ReleaseVersion v;
    for (int i = 0; i < 4; ++i) {
        std::size_t dot = i < 3 ? text.find('.') : text.size();
        if (dot == std::string_view::npos) return std::nullopt;
        std::string_view part = text.substr(0, dot);
        // One text per version: the launcher compares its own version with the descriptor's as
        // text, so "01" beside "1" would be two names for one release.
        if (part.empty() || part.size() > 5 || (part.size() > 1 && part[0] == '0'))
            return std::nullopt;
        std::uint32_t n = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + static_cast<std::uint32_t>(c - '0');
        }
        if (n > 65535) return std::nullopt;
        v.part[i] = n;
        text = i < 3 ? text.substr(dot + 1) : std::string_view();
    }
    return v;
}
