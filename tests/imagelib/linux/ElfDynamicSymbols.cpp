/*
 * Lists the symbols an ELF image held in a string offers. ReadElfDynamicSymbols checks the
 * identification bytes, walks the section headers to the first SHT_DYNSYM table, finds its string
 * table through sh_link, and lets ReadSymbols collect the entries IsOffered accepts. Structures
 * are copied out through ReadAt, so an offset from a damaged file ends in false.
 */
#include "linux/ElfDynamicSymbols.h"

#include <elf.h>

#include <cstring>

namespace {

// Copies a structure out of the file bytes; false when it does not lie inside them.
template <typename T>
bool ReadAt(const std::string& bytes, std::uint64_t offset, T& value) {
    // Subtracting after the first test keeps the check from wrapping on a huge offset. With 100
    // bytes and offset 90, 10 are left, so a 64-byte header is refused.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return true;
}

bool ReadSection(const std::string& bytes, const Elf64_Ehdr& header, unsigned index,
                 Elf64_Shdr& section) {
    return index < header.e_shnum && header.e_shentsize == sizeof(Elf64_Shdr) &&
           ReadAt(bytes, header.e_shoff + std::uint64_t{index} * sizeof(Elf64_Shdr), section);
}

bool IsOffered(const Elf64_Sym& symbol) {
    const unsigned binding = ELF64_ST_BIND(symbol.st_info);
    const unsigned visibility = ELF64_ST_VISIBILITY(symbol.st_other);
    return symbol.st_shndx != SHN_UNDEF &&
           (binding == STB_GLOBAL || binding == STB_WEAK || binding == STB_GNU_UNIQUE) &&
           (visibility == STV_DEFAULT || visibility == STV_PROTECTED);
}

bool ReadSymbols(const std::string& bytes, const Elf64_Shdr& table, const Elf64_Shdr& names,
                 std::vector<CElfSymbol>& symbols) {
    if (table.sh_entsize != sizeof(Elf64_Sym)) return false;
    // Entry 0 of an ELF symbol table is the reserved null symbol, so reading starts at 1.
    for (std::uint64_t i = 1; i < table.sh_size / sizeof(Elf64_Sym); ++i) {
        Elf64_Sym symbol;
        if (!ReadAt(bytes, table.sh_offset + i * sizeof(Elf64_Sym), symbol)) return false;
        if (!IsOffered(symbol)) continue;
        // The name must start inside the string table, and that whole table must lie inside the
        // file.
        if (symbol.st_name >= names.sh_size || names.sh_offset > bytes.size() ||
            names.sh_size > bytes.size() - names.sh_offset) {
            return false;
        }
        const char* name = bytes.data() + names.sh_offset + symbol.st_name;
        // Bounds strnlen, so a last name without a NUL stops at the end of the string table.
        const std::size_t room = names.sh_size - symbol.st_name;
        const auto type = static_cast<unsigned>(ELF64_ST_TYPE(symbol.st_info));
        symbols.push_back({std::string(name, strnlen(name, room)), type});
    }
    return true;
}

}  // namespace

bool ReadElfDynamicSymbols(const std::string& bytes, std::vector<CElfSymbol>& symbols,
                           std::string& error) {
    symbols.clear();
    Elf64_Ehdr header;
    if (!ReadAt(bytes, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB) {
        error = "not a 64-bit little-endian ELF file";
        return false;
    }
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr table;
        Elf64_Shdr names;
        // An unreadable section header ends the search, which then reports a missing table, not a
        // damaged one.
        if (!ReadSection(bytes, header, i, table)) break;
        if (table.sh_type != SHT_DYNSYM) continue;
        if (!ReadSection(bytes, header, table.sh_link, names) ||
            !ReadSymbols(bytes, table, names, symbols)) {
            error = "damaged dynamic symbol table";
            return false;
        }
        return true;
    }
    error = "no dynamic symbol table";
    return false;
}
