// The version block's record as it lies in an executable file: on Windows a resource in the
// executable; here a fixed record in the ELF section ".qmversion", read back from the file on
// disk. Env reads it (GetFileVersionInfo); platform/version rewrites it in a copy of a built
// executable (StampVersionBlock). The Linux Env also reads the fixed part of a Windows
// executable's version resource, so the publisher's tool can publish a Windows build.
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

// Where the named section's bytes lie in a Windows executable (PE) file: the raw data of the
// section whose 8-byte name is `name` padded with zero bytes. False when the file is no readable
// PE file or has no such section.
bool FindPeSection(const std::string& path, const char* name, std::uint64_t* offset,
                   std::uint64_t* size);

// The fixed part of the version resource in a Windows executable (PE) file: the block that
// follows the key "VS_VERSION_INFO" in its resource section. False when the file is no readable
// PE file or carries no version resource.
bool FindPeVersionInfo(const std::string& path, VS_FIXEDFILEINFO* fixed);
