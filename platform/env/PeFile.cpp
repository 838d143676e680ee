// The PE file readers: both builds have them (the publisher's tool and the tests' stamp read
// Windows builds on Linux, and the Windows stamp reads its own).
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/env/VersionRecord.h"

namespace {

template <typename T>
bool ReadAt(std::ifstream& in, std::uint64_t offset, T* value) {
    in.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(in.read(reinterpret_cast<char*>(value), sizeof(T)));
}

// Where the "PE\0\0" signature lies, after the DOS header's "MZ" that points to it.
bool FindPeHeader(std::ifstream& in, std::uint32_t* peOffset) {
    char mz[2] = {};
    std::uint32_t signature = 0;
    return ReadAt(in, 0, &mz) && mz[0] == 'M' && mz[1] == 'Z' && ReadAt(in, 0x3C, peOffset) &&
           ReadAt(in, *peOffset, &signature) && signature == 0x00004550;
}

}  // namespace

bool ReadPeMachine(const std::string& path, std::uint16_t* machine) {
    std::ifstream in(path, std::ios::binary);
    std::uint32_t peOffset = 0;
    return in && FindPeHeader(in, &peOffset) && ReadAt(in, std::uint64_t{peOffset} + 4, machine);
}

bool FindPeSection(const std::string& path, const char* name, std::uint64_t* offset,
                   std::uint64_t* size) {
    char wanted[8] = {};
    std::size_t length = std::strlen(name);
    if (length > sizeof wanted) return false;
    std::memcpy(wanted, name, length);
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::uint32_t peOffset = 0;
    std::uint16_t sectionCount = 0, optionalHeaderSize = 0;
    if (!FindPeHeader(in, &peOffset) || !ReadAt(in, std::uint64_t{peOffset} + 6, &sectionCount) ||
        !ReadAt(in, std::uint64_t{peOffset} + 20, &optionalHeaderSize))
        return false;
    const std::uint64_t table = std::uint64_t{peOffset} + 24 + optionalHeaderSize;
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        char found[8] = {};
        std::uint32_t rawSize = 0, rawOffset = 0;
        const std::uint64_t header = table + std::uint64_t{i} * 40;
        if (!ReadAt(in, header, &found) || !ReadAt(in, header + 16, &rawSize) ||
            !ReadAt(in, header + 20, &rawOffset))
            return false;
        if (std::memcmp(found, wanted, sizeof wanted) != 0) continue;
        *offset = rawOffset;
        *size = rawSize;
        return true;
    }
    return false;
}

bool FindPeVersionInfo(const std::string& path, VS_FIXEDFILEINFO* fixed) {
    std::uint64_t rawOffset = 0, rawSize = 0;
    if (!FindPeSection(path, ".rsrc", &rawOffset, &rawSize)) return false;
    // Resource sections are small; a huge one is no file of ours.
    if (rawSize > (64u << 20)) return false;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> data(static_cast<std::size_t>(rawSize));
    in.seekg(static_cast<std::streamoff>(rawOffset));
    if (!in.read(data.data(), static_cast<std::streamsize>(rawSize))) return false;
    // The key in UTF-16, its terminator, then padding to 32 bits before the fixed part.
    static const char16_t kKey[] = u"VS_VERSION_INFO";
    const std::size_t keyBytes = sizeof kKey;  // with the terminator
    for (std::size_t at = 0; at + keyBytes + 3 + sizeof(VS_FIXEDFILEINFO) <= data.size(); at += 2) {
        if (std::memcmp(&data[at], kKey, keyBytes) != 0) continue;
        std::size_t value = (at + keyBytes + 3) & ~std::size_t{3};
        VS_FIXEDFILEINFO info;
        std::memcpy(&info, &data[value], sizeof info);
        if (info.dwSignature != VS_FFI_SIGNATURE) continue;
        *fixed = info;
        return true;
    }
    return false;
}
