// The version of a release as the launcher and the publisher's tool read it: the one reading of
// a version text, for the version descriptor, the signed update statement, the executable's own
// version block and every check of the publisher's tool.
//
// Contract: a pure function; nothing throws. Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// A version of four numbers, compared part by part.
struct ReleaseVersion {
    std::array<std::uint32_t, 4> part{};
    bool operator==(const ReleaseVersion& other) const { return part == other.part; }
    bool operator<(const ReleaseVersion& other) const { return part < other.part; }
};
// "a.b.c.d", each part a decimal number below 65536 without a leading zero (unless it is "0"),
// nothing else; nullopt otherwise. Only the text a version block prints is taken, so two texts
// name the same version exactly when they are the same text.
std::optional<ReleaseVersion> ParseReleaseVersion(std::string_view text);
