#pragma once
// Checks that a text is well-formed Intel HEX of the shape the images have: CR LF after every
// line, ':' and pairs of hex digits, a byte count that fits, a correct checksum, only data (00),
// extended linear address (04) and a final end-of-file (01) record, and every data byte inside
// program flash (0x1D000000 to 0x1D4FFFFF) or boot flash (from 0x1FC00000).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct CIntelHexSummary {
    std::string error;  // empty when the text is well-formed; else the first fault and its line
    std::size_t lineCount = 0;
    std::size_t programRecords = 0;     // data records in program flash
    std::size_t bootRecords = 0;        // data records in boot flash
    std::size_t otherSizedRecords = 0;  // data records that do not hold exactly 16 bytes
    std::uint32_t programStart = UINT32_MAX;
    std::uint32_t programEnd = 0;  // one past the last program byte
};

[[nodiscard]] CIntelHexSummary CheckIntelHex(std::string_view text);
