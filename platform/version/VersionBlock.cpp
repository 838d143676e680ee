#include "platform/version/VersionBlock.h"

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

bool ParseVersionText(const std::string& text, std::uint16_t version[4]) {
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        size_t end = i < 3 ? text.find('.', pos) : text.size();
        if (end == std::string::npos || end == pos || end - pos > 5) return false;
        unsigned long value = 0;
        for (size_t k = pos; k < end; ++k) {
            if (text[k] < '0' || text[k] > '9') return false;
            value = value * 10 + static_cast<unsigned long>(text[k] - '0');
        }
        if (value > 0xFFFF) return false;
        version[i] = static_cast<std::uint16_t>(value);
        pos = end + 1;
    }
    return true;
}

bool StampVersionBlock(const std::string& path, const std::uint16_t version[4], std::string* why) {
    std::uint64_t offset = 0, size = 0;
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
    file.seekp(static_cast<std::streamoff>(offset));
    if (!file.write(reinterpret_cast<const char*>(&block), sizeof block) || !file.flush()) {
        *why = "cannot write " + path;
        return false;
    }
    return true;
}
