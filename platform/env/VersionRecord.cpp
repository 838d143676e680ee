#include "platform/env/VersionRecord.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <vector>

bool FindElfSection(const std::string& path, const char* name, std::uint64_t* offset,
                    std::uint64_t* size) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    Elf64_Ehdr eh{};
    if (!in.read(reinterpret_cast<char*>(&eh), sizeof eh)) return false;
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 || eh.e_shstrndx >= eh.e_shnum)
        return false;
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    in.seekg(static_cast<std::streamoff>(eh.e_shoff));
    if (!in.read(reinterpret_cast<char*>(sections.data()),
                 static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr))))
        return false;
    const Elf64_Shdr& strtab = sections[eh.e_shstrndx];
    if (strtab.sh_size > (1u << 20)) return false;
    std::vector<char> names(strtab.sh_size + 1, '\0');
    in.seekg(static_cast<std::streamoff>(strtab.sh_offset));
    if (!in.read(names.data(), static_cast<std::streamsize>(strtab.sh_size))) return false;
    for (const Elf64_Shdr& s : sections) {
        if (s.sh_name < strtab.sh_size && std::strcmp(&names[s.sh_name], name) == 0 &&
            s.sh_type != SHT_NOBITS) {
            *offset = s.sh_offset;
            *size = s.sh_size;
            return true;
        }
    }
    return false;
}

namespace {

template <typename T>
bool ReadAt(std::ifstream& in, std::uint64_t offset, T* value) {
    in.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(in.read(reinterpret_cast<char*>(value), sizeof(T)));
}

}  // namespace

bool FindPeSection(const std::string& path, const char* name, std::uint64_t* offset,
                   std::uint64_t* size) {
    char wanted[8] = {};
    std::size_t length = std::strlen(name);
    if (length > sizeof wanted) return false;
    std::memcpy(wanted, name, length);
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    char mz[2] = {};
    std::uint32_t peOffset = 0;
    if (!ReadAt(in, 0, &mz) || mz[0] != 'M' || mz[1] != 'Z' || !ReadAt(in, 0x3C, &peOffset))
        return false;
    std::uint32_t signature = 0;
    std::uint16_t sectionCount = 0, optionalHeaderSize = 0;
    if (!ReadAt(in, peOffset, &signature) || signature != 0x00004550 ||  // "PE\0\0"
        !ReadAt(in, peOffset + 6, &sectionCount) || !ReadAt(in, peOffset + 20, &optionalHeaderSize))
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
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    char mz[2] = {};
    std::uint32_t peOffset = 0;
    if (!ReadAt(in, 0, &mz) || mz[0] != 'M' || mz[1] != 'Z' || !ReadAt(in, 0x3C, &peOffset))
        return false;
    std::uint32_t signature = 0;
    std::uint16_t sectionCount = 0, optionalHeaderSize = 0;
    if (!ReadAt(in, peOffset, &signature) || signature != 0x00004550 ||  // "PE\0\0"
        !ReadAt(in, peOffset + 6, &sectionCount) || !ReadAt(in, peOffset + 20, &optionalHeaderSize))
        return false;
    const std::uint64_t table = std::uint64_t{peOffset} + 24 + optionalHeaderSize;
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        char name[8] = {};
        std::uint32_t rawSize = 0, rawOffset = 0;
        const std::uint64_t header = table + std::uint64_t{i} * 40;
        if (!ReadAt(in, header, &name) || !ReadAt(in, header + 16, &rawSize) ||
            !ReadAt(in, header + 20, &rawOffset))
            return false;
        if (std::memcmp(name, ".rsrc\0\0\0", 8) != 0) continue;
        // Resource sections are small; a huge one is no file of ours.
        if (rawSize > (64u << 20)) return false;
        std::vector<char> data(rawSize);
        in.seekg(rawOffset);
        if (!in.read(data.data(), static_cast<std::streamsize>(rawSize))) return false;
        // The key in UTF-16, its terminator, then padding to 32 bits before the fixed part.
        static const char16_t kKey[] = u"VS_VERSION_INFO";
        const std::size_t keyBytes = sizeof kKey;  // with the terminator
        for (std::size_t at = 0; at + keyBytes + 3 + sizeof(VS_FIXEDFILEINFO) <= data.size();
             at += 2) {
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
    return false;
}
