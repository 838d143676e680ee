// Restamping the ELF section that holds the version record.
#include "platform/version/VersionBlock.h"

#include <cstring>
#include <fstream>

bool StampVersionBlock(const std::string& path, const std::uint16_t version[4], std::string* why) {
    std::uint64_t offset = 0, size = 0;
    // A section smaller than the record is refused, so the read and the write below stay inside
    // it.
    if (!FindElfSection(path, kVersionSection, &offset, &size) || size < sizeof(VersionBlock)) {
        *why = "no version block in " + path;
        return false;
    }
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    VersionBlock block{};
    file.seekg(static_cast<std::streamoff>(offset));
    if (!file.read(reinterpret_cast<char*>(&block), sizeof block) ||
        std::memcmp(block.magic, kVersionMagic, sizeof kVersionMagic) != 0) {
        *why = "the version block of " + path + " is not readable";
        return false;
    }
    DWORD ms = (DWORD{version[0]} << 16) | version[1];
    DWORD ls = (DWORD{version[2]} << 16) | version[3];
    block.fixed.dwProductVersionMS = block.fixed.dwFileVersionMS = ms;
    block.fixed.dwProductVersionLS = block.fixed.dwFileVersionLS = ls;
    // The read moved the file position, so it must be set back to overwrite the same bytes.
    file.seekp(static_cast<std::streamoff>(offset));
    // Flushing here brings out a failed buffered write while it can still be reported.
    if (!file.write(reinterpret_cast<const char*>(&block), sizeof block) || !file.flush()) {
        *why = "cannot write " + path;
        return false;
    }
    return true;
}
