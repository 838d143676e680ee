/*
 * Reads ELF headers straight from disk and keeps no state between calls. One function takes class
 * and machine from the leading bytes; the other goes from the file header to the section table,
 * then to the name table, to match a section by name. Outputs are written just before returning
 * true, so a failed call leaves them untouched.
 */
#include "platform/env/VersionRecord.h"

#include <elf.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <vector>

bool ReadElfMachine(const std::string& path, unsigned char* elfClass, std::uint16_t* machine) {
    std::ifstream in(path, std::ios::binary);
    // e_ident, e_type and e_machine: the same first 20 bytes in either class.
    Elf32_Ehdr eh{};
    if (!in || !in.read(reinterpret_cast<char*>(&eh), offsetof(Elf32_Ehdr, e_version)) ||
        std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
        return false;
    static_assert(offsetof(Elf32_Ehdr, e_machine) == offsetof(Elf64_Ehdr, e_machine));
    *elfClass = eh.e_ident[EI_CLASS];
    *machine = eh.e_machine;
    return true;
}

bool FindElfSection(const std::string& path, const char* name, std::uint64_t* offset,
                    std::uint64_t* size) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    Elf64_Ehdr eh{};
    if (!in.read(reinterpret_cast<char*>(&eh), sizeof eh)) return false;
    // The table is read as one Elf64_Shdr array, so the entry size must match; with 5 sections, a
    // name-table index of 5 is refused.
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
    // The extra zero byte ends an unterminated last name, keeping strcmp inside the buffer.
    std::vector<char> names(strtab.sh_size + 1, '\0');
    in.seekg(static_cast<std::streamoff>(strtab.sh_offset));
    if (!in.read(names.data(), static_cast<std::streamsize>(strtab.sh_size))) return false;
    for (const Elf64_Shdr& s : sections) {
        // A SHT_NOBITS section occupies no file bytes, so its offset leads to no content.
        if (s.sh_name < strtab.sh_size && std::strcmp(&names[s.sh_name], name) == 0 &&
            s.sh_type != SHT_NOBITS) {
            *offset = s.sh_offset;
            *size = s.sh_size;
            return true;
        }
    }
    return false;
}
