// Restamping the version block (its record: platform/env/VersionRecord.h): a copy of a built
// executable can be given another version by rewriting that record in place (the tool
// qm_stampversion wraps it).
#pragma once

#include <cstdint>
#include <string>

#include "platform/env/VersionRecord.h"

// Rewrites the product and file version of the block in the file at path. False with a reason
// when the file has no block or cannot be written.
bool StampVersionBlock(const std::string& path, const std::uint16_t version[4], std::string* why);

// Parses "a.b.c.d" (each 0-65535).
bool ParseVersionText(const std::string& text, std::uint16_t version[4]);
