// The version block's record as it lies in an executable file: on Windows a resource in the
// executable; here a fixed record in the ELF section ".qmversion", read back from the file on
// disk. Env reads it (GetFileVersionInfo); platform/version rewrites it in a copy of a built
// executable (StampVersionBlock). The Linux Env also reads the fixed part of a Windows
// executable's version resource, so the publisher's tool can publish a Windows build, and the
// machine either kind of header names, so that it knows which platform a build is for.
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

// The header's word on what an ELF file runs on: its class (ELFCLASS32 or ELFCLASS64) and its
// machine (e_machine, EM_X86_64 for x86-64), which lie at the same place in both classes. False
// when the file is no ELF file.
bool ReadElfMachine(const std::string& path, unsigned char* elfClass, std::uint16_t* machine);

// Where the named section's bytes lie in a Windows executable (PE) file: the raw data of the
// section whose 8-byte name is `name` padded with zero bytes. False when the file is no readable
// PE file or has no such section.
bool FindPeSection(const std::string& path, const char* name, std::uint64_t* offset,
                   std::uint64_t* size);

// The machine a Windows executable (PE) file is built for: the COFF header's Machine field
// (0x8664 for x86-64, 0x14C for x86). False when the file is no readable PE file.
bool ReadPeMachine(const std::string& path, std::uint16_t* machine);

// The fixed part of the version resource in a Windows executable (PE) file: the block that
// follows the key "VS_VERSION_INFO" in its resource section. False when the file is no readable
// PE file or carries no version resource.
bool FindPeVersionInfo(const std::string& path, VS_FIXEDFILEINFO* fixed);
