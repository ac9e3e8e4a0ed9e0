#pragma once
// One Intel HEX line and its record: the bytes that the hex digit pairs after the line's colon
// encode, in order: byte count n, address (high byte first), record type, n data bytes, and a
// checksum that brings the sum of all bytes to zero.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "image/ImageCheck.h"

// Record layout: byte count n, address (high byte first), record type, n data bytes, checksum.
constexpr std::size_t kRecordCountOffset = 0;
constexpr std::size_t kRecordAddressOffset = 1;
constexpr std::size_t kRecordTypeOffset = 3;
constexpr std::size_t kRecordDataOffset = 4;
constexpr std::size_t kRecordOverhead = 5;  // every byte but the data

enum HexRecordType : std::uint8_t {
    kHexData = 0x00,
    kHexEndOfFile = 0x01,
    kHexExtendedSegmentAddress = 0x02,
    kHexExtendedLinearAddress = 0x04,
};

// The value of a hex digit of either case, or -1 for any other character.
constexpr std::array<std::int8_t, 256> MakeHexDigitTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& value : table) value = -1;
    for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::int8_t>(i);
    for (int i = 0; i < 6; ++i) {
        table['A' + i] = static_cast<std::int8_t>(10 + i);
        table['a' + i] = static_cast<std::int8_t>(10 + i);
    }
    return table;
}
inline constexpr std::array<std::int8_t, 256> kHexDigitTable = MakeHexDigitTable();
static_assert(kHexDigitTable['0'] == 0 && kHexDigitTable['f'] == 15 && kHexDigitTable['F'] == 15);
static_assert(kHexDigitTable['g'] == -1 && kHexDigitTable['\n'] == -1 && kHexDigitTable[0] == -1);

inline int HexDigitValue(char c) {
    return kHexDigitTable[static_cast<unsigned char>(c)];
}

// Reads the text of one line (without its line end) as a record and judges it on its own: ":"
// first, hex digit pairs only (either case), no more than the longest record, at least count,
// address, type and checksum, a byte count equal to the data, a checksum that holds, a known
// record type (00 to 05) with the data length it requires. Appends the record's bytes to `bytes`
// (also those of a record that fails after its digits were read); the fault, or None.
[[nodiscard]] EImageFault ReadRecordLine(std::string_view body, std::vector<std::uint8_t>& bytes);
