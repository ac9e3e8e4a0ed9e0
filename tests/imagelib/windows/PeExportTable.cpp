/*
 * Walks a 64-bit PE file from its MZ header through the PE signature, optional header and section
 * table to the export directory, then lists each exported name and whether its address lies in
 * executable code. The directory stores relative virtual addresses, so the section table must be
 * read first to turn them into file offsets. Reads go through one CReader whose ok flag gathers
 * failures until the next check.
 */
#include "windows/PeExportTable.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint16_t kPe32Plus = 0x20B;
constexpr std::uint32_t kExecutableSection = 0x20000000;  // IMAGE_SCN_MEM_EXECUTE

// A read past the end gives zero and clears ok, which nothing sets again, so several reads can
// share one check. The reader only refers to bytes, which must outlive it.
struct CReader {
    const std::string& bytes;
    bool ok = true;

    template <typename T>
    T At(std::size_t offset) {
        T value{};
        if (offset > bytes.size() || bytes.size() - offset < sizeof value) {
            ok = false;
            return value;
        }
        std::memcpy(&value, bytes.data() + offset, sizeof value);  // the file is little-endian
        return value;
    }
};

struct CSection {
    std::uint32_t address = 0;  // relative virtual address
    std::uint32_t size = 0;
    std::uint32_t fileOffset = 0;
    std::uint32_t characteristics = 0;
};

const CSection* SectionOf(const std::vector<CSection>& sections, std::uint32_t rva) {
    for (const CSection& s : sections) {
        if (rva >= s.address && rva - s.address < s.size) return &s;
    }
    return nullptr;
}

}  // namespace

// The list is emptied first, but on false it may hold entries read before the failure, so use it
// only after true.
bool ReadPeExports(const std::string& bytes, std::vector<CPeExport>& exports, std::string& error) {
    exports.clear();
    CReader r{bytes};
    if (bytes.size() < 0x40 || bytes.compare(0, 2, "MZ") != 0) {
        error = "no MZ header";
        return false;
    }
    const std::uint32_t pe = r.At<std::uint32_t>(0x3C);
    if (!r.ok || r.At<std::uint32_t>(pe) != 0x00004550u) {  // "PE\0\0"
        error = "no PE signature";
        return false;
    }
    const std::size_t coff = pe + 4;
    const std::uint16_t sectionCount = r.At<std::uint16_t>(coff + 2);
    const std::uint16_t optionalSize = r.At<std::uint16_t>(coff + 16);
    const std::size_t optional = coff + 20;
    if (!r.ok || r.At<std::uint16_t>(optional) != kPe32Plus) {
        error = "not a 64-bit PE file";
        return false;
    }
    const std::uint32_t directoryCount = r.At<std::uint32_t>(optional + 108);
    const std::uint32_t exportRva = r.At<std::uint32_t>(optional + 112);
    if (!r.ok || directoryCount < 1 || exportRva == 0) {
        error = "no export table";
        return false;
    }
    std::vector<CSection> sections;
    // The section table follows the optional header, whose size the file itself states.
    const std::size_t table = optional + optionalSize;
    for (std::size_t i = 0; i < sectionCount; ++i) {
        const std::size_t at = table + i * 40;
        CSection s;
        s.size = r.At<std::uint32_t>(at + 8);
        s.address = r.At<std::uint32_t>(at + 12);
        const std::uint32_t rawSize = r.At<std::uint32_t>(at + 16);
        // A section covers the larger of its two sizes: 0x1A0 in memory and 0x200 in the file give
        // 0x200.
        if (rawSize > s.size) s.size = rawSize;
        s.fileOffset = r.At<std::uint32_t>(at + 20);
        s.characteristics = r.At<std::uint32_t>(at + 36);
        sections.push_back(s);
    }
    // For a section at address 0x1000 with file offset 0x400, address 0x1010 becomes 0x410. An
    // address in no section clears r.ok, so the 0 returned is not taken for a real offset in the
    // end.
    const auto offsetOf = [&](std::uint32_t rva) -> std::size_t {
        const CSection* s = SectionOf(sections, rva);
        if (s == nullptr) {
            r.ok = false;
            return 0;
        }
        return std::size_t{s->fileOffset} + (rva - s->address);
    };
    const std::size_t directory = offsetOf(exportRva);
    const std::uint32_t functionCount = r.At<std::uint32_t>(directory + 20);
    const std::uint32_t nameCount = r.At<std::uint32_t>(directory + 24);
    const std::size_t functions = offsetOf(r.At<std::uint32_t>(directory + 28));
    const std::size_t names = offsetOf(r.At<std::uint32_t>(directory + 32));
    const std::size_t ordinals = offsetOf(r.At<std::uint32_t>(directory + 36));
    for (std::uint32_t i = 0; r.ok && i < nameCount; ++i) {
        const std::size_t nameAt = offsetOf(r.At<std::uint32_t>(names + 4 * i));
        const std::uint16_t ordinal = r.At<std::uint16_t>(ordinals + 2 * i);
        // The value from the ordinal table is an index into the function table, without the
        // ordinal base, so it must be below functionCount.
        if (!r.ok || nameAt >= bytes.size() || ordinal >= functionCount) {
            r.ok = false;
            break;
        }
        CPeExport entry;
        entry.name = std::string(bytes.c_str() + nameAt,
                                 strnlen(bytes.c_str() + nameAt, bytes.size() - nameAt));
        const CSection* s = SectionOf(sections, r.At<std::uint32_t>(functions + 4 * ordinal));
        // A forwarded export's address points to a string in the export data, so it does not count
        // as code unless that section is executable.
        entry.code = s != nullptr && (s->characteristics & kExecutableSection) != 0;
        exports.push_back(entry);
    }
    if (!r.ok) {
        error = "export table runs past the end of the file";
        return false;
    }
    // Six functions with five names are refused here, although the five named entries were read
    // without error.
    if (functionCount != nameCount) {
        error = "exports without names";
        return false;
    }
    return true;
}
