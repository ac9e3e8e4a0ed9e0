// The symbols the built libTolvane.so offers to the dynamic linker.

#include <gtest/gtest.h>

#include <elf.h>
#include <set>
#include <string>
#include <vector>

#include "LibraryBytes.h"
#include "linux/ElfDynamicSymbols.h"

namespace {

TEST(LibraryFileTest, OffersExactlyTheFiveExportsAsFunctions) {
    std::vector<CElfSymbol> symbols;
    std::string error;
    ASSERT_TRUE(ReadElfDynamicSymbols(LibraryBytes(), symbols, error)) << error;
    std::set<std::string> names;
    for (const CElfSymbol& symbol : symbols) {
        names.insert(symbol.name);
        // A data object that became visible by accident fails here with its name, before the sets
        // are compared.
        EXPECT_EQ(symbol.type, unsigned{STT_FUNC}) << symbol.name;
    }
    const std::set<std::string> exports = {"Kro_SetTabletType", "Kro_GetAsciiData",
                                           "Kro_GetBinaryData", "Kro_EncryptHex",
                                           "Kro_GetSupportDeviceList"};
    EXPECT_EQ(names, exports);
    // The set merges equal names, so the count is compared too: six symbols with one name repeated
    // would pass the set check alone.
    EXPECT_EQ(symbols.size(), exports.size());
}

TEST(LibraryFileTest, ReadingSymbolsRejectsWhatIsNoElfFile) {
    std::vector<CElfSymbol> symbols;
    std::string error;
    EXPECT_FALSE(ReadElfDynamicSymbols("not an ELF file at all, just text", symbols, error));
    EXPECT_FALSE(error.empty());
    // 200 bytes still hold the whole 64-byte ELF header, so the identification check passes and
    // the refusal must come from the section or symbol reads.
    std::string truncated = LibraryBytes().substr(0, 200);
    EXPECT_FALSE(ReadElfDynamicSymbols(truncated, symbols, error));
}

}  // namespace
