/*
 * Walks a text line by line and stops at the first faulty line. Each line is checked for its line
 * end, decoded into bytes and then interpreted by record type, so the later steps can rely on
 * lengths the earlier ones have proved. What one line leaves for the next, the upper address half
 * and whether the end record was seen, is kept in CWalk, while counts and address limits gather in
 * the summary.
 */
#include "IntelHexCheck.h"

#include <algorithm>
#include <vector>

namespace {

constexpr std::uint32_t kProgramStart = 0x1D000000u;
constexpr std::uint32_t kProgramEnd = 0x1D500000u;
constexpr std::uint32_t kBootStart = 0x1FC00000u;
constexpr std::uint32_t kBootEnd = 0x1FC03000u;

struct CWalk {
    std::vector<std::uint8_t> record;
    std::uint32_t linearBase = 0;
    bool ended = false;
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The record bytes of one line, or an error text.
std::string DecodeLine(std::string_view line, std::vector<std::uint8_t>& bytes) {
    if (line.empty() || line[0] != ':') return "no ':' at the start";
    // The shortest record is ':' plus ten digits: count, two address bytes, type and checksum. The
    // even number of digits keeps line[i + 1] below in range.
    if (line.size() < 11 || (line.size() - 1) % 2 != 0) return "odd or too short";
    bytes.clear();
    std::uint8_t sum = 0;
    for (std::size_t i = 1; i < line.size(); i += 2) {
        const int high = HexDigit(line[i]);
        const int low = HexDigit(line[i + 1]);
        if (high < 0 || low < 0) return "not a hex digit";
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        // The sum wraps at 256 and includes the checksum byte, so a good record ends at 0: 02 + 00
        // + 00 + 04 + 1D + 00 + DD = 0x100.
        sum = static_cast<std::uint8_t>(sum + bytes.back());
    }
    // TakeRecord indexes the data bytes by the count without checking the size again, so this test
    // must come first.
    if (bytes.size() != 5u + bytes[0]) return "byte count does not match";
    if (sum != 0) return "wrong checksum";
    return {};
}

std::string TakeRecord(const std::vector<std::uint8_t>& record, std::uint32_t& linearBase,
                       CIntelHexSummary& summary) {
    const std::uint8_t count = record[0];
    const std::uint32_t offset = (record[1] << 8) | record[2];
    switch (record[3]) {
        case 0x00: {
            const std::uint32_t start = linearBase + offset;
            const std::uint32_t end = start + count;
            // Another size is only counted, not treated as a fault; the caller decides whether it
            // matters.
            if (count != 16) ++summary.otherSizedRecords;
            if (start >= kProgramStart && end <= kProgramEnd) {
                ++summary.programRecords;
                summary.programStart = std::min(summary.programStart, start);
                summary.programEnd = std::max(summary.programEnd, end);
                return {};
            }
            if (start >= kBootStart && end <= kBootEnd) {
                ++summary.bootRecords;
                return {};
            }
            return "data outside program and boot flash";
        }
        case 0x04:
            if (count != 2 || offset != 0) return "malformed extended linear address";
            // The two data bytes become the upper address half for the data records that follow:
            // 1D 00 gives 0x1D000000.
            linearBase = static_cast<std::uint32_t>((record[4] << 8) | record[5]) << 16;
            return {};
        case 0x01:
            return count == 0 ? std::string() : "malformed end of file";
        default:
            return "unexpected record type";
    }
}

// The first fault of one line (without its line end), or empty; a record without a fault is
// taken into the summary.
std::string CheckLine(std::string_view line, bool hasLineEnd, CWalk& walk,
                      CIntelHexSummary& summary) {
    if (!hasLineEnd) return "no CR LF at the end";
    if (line.find_first_of("\r\n") != std::string_view::npos) return "stray CR or LF";
    if (walk.ended) return "record after the end of file";
    std::string fault = DecodeLine(line, walk.record);
    if (fault.empty()) {
        fault = TakeRecord(walk.record, walk.linearBase, summary);
        walk.ended = walk.record[3] == 0x01;
    }
    return fault;
}

}  // namespace

CIntelHexSummary CheckIntelHex(std::string_view text) {
    CIntelHexSummary summary;
    CWalk walk;
    for (std::size_t start = 0; start < text.size() && summary.error.empty();) {
        // Without a further CR LF, find gives npos and end becomes the text size, which CheckLine
        // then sees as a missing line end.
        const std::size_t end = std::min(text.find("\r\n", start), text.size());
        ++summary.lineCount;
        const std::string fault =
            CheckLine(text.substr(start, end - start), end < text.size(), walk, summary);
        if (!fault.empty()) {
            summary.error = "line " + std::to_string(summary.lineCount) + ": " + fault;
        }
        // Skips the CR LF. A text that ends with one leaves start at its size, so no empty last
        // line is checked.
        start = end + 2;
    }
    if (summary.error.empty() && !walk.ended) summary.error = "no end-of-file record at the end";
    return summary;
}
