// Restamping the version block: a copy of a built executable can be given another version (the
// tool qm_stampversion wraps it). On Windows the block is the executable's VERSIONINFO resource,
// replaced through the system's resource update calls; on Linux it is a record in an ELF section
// (platform/env/VersionRecord.h), rewritten in place.
#pragma once

#include <cstdint>
#include <string>

#ifndef _WIN32
#include "platform/env/VersionRecord.h"
#endif

// Rewrites the product and file version of the block in the file at path (UTF-8): the fixed
// part's numbers, and on Windows the "FileVersion" and "ProductVersion" texts as "a.b.c.d";
// everything else stays. False with a reason when the file has no block or cannot be written.
bool StampVersionBlock(const std::string& path, const std::uint16_t version[4], std::string* why);
