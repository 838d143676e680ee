// The version block: on Windows a resource in the executable; here a fixed record in the ELF
// section ".qmversion" of the executable file, read back from the file on disk. A copy of a
// built executable can be given another version by rewriting that record in place
// (StampVersionBlock; the tool qm_stampversion wraps it).
#pragma once

#include <cstdint>
#include <string>

#include "platform/env/Env.h"

inline constexpr char kVersionSection[] = ".qmversion";
inline constexpr char kVersionMagic[8] = {'Q', 'M', 'V', 'E', 'R', 'S', 'N', '\0'};

struct VersionBlock {
    char magic[8];
    VS_FIXEDFILEINFO fixed;
};
static_assert(sizeof(VersionBlock) == 60, "the record's layout is part of the file format");

// Where the named section's bytes lie in an ELF file. False when the file is no readable ELF
// file or has no such section.
bool FindElfSection(const std::string& path, const char* name, std::uint64_t* offset,
                    std::uint64_t* size);

// Rewrites the product and file version of the block in the file at path. False with a reason
// when the file has no block or cannot be written.
bool StampVersionBlock(const std::string& path, const std::uint16_t version[4], std::string* why);

// Parses "a.b.c.d" (each 0-65535).
bool ParseVersionText(const std::string& text, std::uint16_t version[4]);
