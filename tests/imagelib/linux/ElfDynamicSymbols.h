#pragma once
// Reads which symbols a shared library offers to the dynamic linker: the entries of its .dynsym
// that are defined in it (not undefined), bound global or weak, and visible by default.

#include <string>
#include <vector>

struct CElfSymbol {
    std::string name;
    unsigned type = 0;  // STT_FUNC, STT_OBJECT, ...
};

// False with an error text when the file is no readable 64-bit little-endian ELF object or has
// no dynamic symbol table.
[[nodiscard]] bool ReadElfDynamicSymbols(const std::string& bytes, std::vector<CElfSymbol>& symbols,
                                         std::string& error);
