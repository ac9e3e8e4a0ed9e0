#pragma once
// One Intel HEX line turned into its record: the bytes that the hex digit pairs after the
// line's colon encode, in order.
//
// A line is a record when it starts with ":", every pair after the colon is two hex digits
// (either case), and it ends at the NUL either right after a pair or after a single LF (the line
// end that every image line carries). Anything else - a character before the colon, a pair with
// a non-hex character, an odd digit left over, a CR - makes the whole line no record: a record
// with a wrong byte in it would be programmed into the tablet as it is.

#include <array>
#include <cstddef>
#include <cstdint>

#include "image/HexSource.h"

// Record layout: byte count n, address (high byte first), record type, n data bytes, checksum.
constexpr std::size_t kRecordCountOffset = 0;
constexpr std::size_t kRecordAddressOffset = 1;
constexpr std::size_t kRecordTypeOffset = 3;
constexpr std::size_t kRecordDataOffset = 4;
constexpr std::size_t kRecordOverhead = 5;  // every byte but the data
// The line of the longest accepted record (colon, two digits a byte, LF) fits the line buffer of
// CHexSource.
static_assert(1 + 2 * kRecordBufferSize + 1 < kLineBufferSize);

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

// MeasureHexRecord's result for a line that is not a record.
constexpr int kNoRecord = -1;

// The number of bytes the record of a NUL-terminated line holds (0 to kRecordBufferSize), or
// kNoRecord. A line whose record would not fit kRecordBufferSize bytes is no record.
[[nodiscard]] int MeasureHexRecord(const char* line);

// Writes the count bytes of the record of a line that MeasureHexRecord measured as count.
void DecodeHexRecord(const char* line, int count, std::uint8_t* destination);
