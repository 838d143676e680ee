// Rewriting a section of an ELF or a PE file in place.
#include "platform/version/SectionStamp.h"

#include <fstream>

#include "platform/env/VersionRecord.h"

bool StampSection(const std::string& path, const char* name,
                  const std::function<bool(std::string& bytes, std::string* why)>& edit,
                  std::string* why) {
    std::uint64_t offset = 0, size = 0;
    bool found = FindPeSection(path, name, &offset, &size);
#ifndef _WIN32
    // ELF files are a Linux build's to read; the Windows build stamps its own kind only.
    found = found || FindElfSection(path, name, &offset, &size);
#endif
    if (!found) {
        *why = std::string("no section ") + name + " in " + path;
        return false;
    }
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    std::string bytes(size, '\0');
    file.seekg(static_cast<std::streamoff>(offset));
    if (!file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        *why = std::string("the section ") + name + " of " + path + " is not readable";
        return false;
    }
    if (!edit(bytes, why)) return false;
    if (bytes.size() != size) {
        *why = std::string("the section ") + name + " cannot change its size";
        return false;
    }
    file.seekp(static_cast<std::streamoff>(offset));
    if (!file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !file.flush()) {
        *why = "cannot write " + path;
        return false;
    }
    return true;
}
