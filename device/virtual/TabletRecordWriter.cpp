/*
 * Handles a frame's records in two passes: Check() walks them without touching flash, then Apply()
 * walks them again and writes. Apply() trusts the count bytes it steps by, so Check() has to pass
 * first. The two address bases live in the object and carry from one Apply() to the next until a
 * record or Reset() changes them.
 */
#include "device/virtual/TabletRecordWriter.h"

namespace {

[[nodiscard]] bool CheckRecord(const std::uint8_t* record, std::uint16_t size) {
    std::uint8_t sum = 0;
    for (std::uint16_t i = 0; i < size; ++i) sum = static_cast<std::uint8_t>(sum + record[i]);
    // The checksum is the two's complement of the other bytes, so a whole record sums to 0 modulo
    // 256: 02 00 00 04 1D 00 DD adds up to 0x100.
    if (sum != 0) return false;
    const std::uint8_t type = record[3];
    const bool addressRecord = type == kRecordExtendedSegment || type == kRecordExtendedLinear;
    return !addressRecord || record[0] == 2;
}

std::uint16_t Word(const std::uint8_t* highFirst) {
    return static_cast<std::uint16_t>((highFirst[0] << 8) | highFirst[1]);
}

}  // namespace

void CTabletRecordWriter::Reset() {
    m_segmentBase = 0;
    m_linearBase = 0;
}

bool CTabletRecordWriter::Check(const std::uint8_t* records, std::uint16_t length) {
    std::uint16_t at = 0;
    while (at < length) {
        const std::uint16_t left = static_cast<std::uint16_t>(length - at);
        // The first test guarantees that the count byte and the fixed fields are there before the
        // count is used; the second that the data and checksum are too.
        if (left < kRecordOverhead || left < kRecordOverhead + records[at]) return false;
        const std::uint16_t size = static_cast<std::uint16_t>(kRecordOverhead + records[at]);
        if (!CheckRecord(records + at, size)) return false;
        at = static_cast<std::uint16_t>(at + size);
    }
    return true;
}

std::uint32_t CTabletRecordWriter::Apply(const std::uint8_t* records, std::uint16_t length,
                                         CTabletFlash& flash) {
    std::uint32_t written = 0;
    for (std::uint16_t at = 0; at < length;
         at = static_cast<std::uint16_t>(at + kRecordOverhead + records[at])) {
        written += ApplyRecord(records + at, flash);
    }
    return written;
}

std::uint32_t CTabletRecordWriter::ApplyRecord(const std::uint8_t* record, CTabletFlash& flash) {
    const std::uint8_t count = record[0];
    const std::uint8_t* data = record + kRecordHeaderSize;
    switch (record[3]) {
        case kRecordData: {
            // At most one base is nonzero, because setting either clears the other, so the sum
            // picks the one in force.
            const std::uint32_t start = m_segmentBase + m_linearBase + Word(record + 1);
            std::uint32_t written = 0;
            for (std::uint8_t i = 0; i < count; ++i) {
                // Bytes outside program flash are left out of the count, not treated as an error.
                if (flash.Write(start + i, data[i])) ++written;
            }
            return written;
        }
        case kRecordExtendedSegment:
            // A segment counts 16-byte paragraphs: data F0 00 gives base 0xF0000.
            m_segmentBase = static_cast<std::uint32_t>(Word(data)) << 4;
            m_linearBase = 0;
            return 0;
        case kRecordExtendedLinear:
            // The word is the upper half of the address: data 1D 00 gives base 0x1D000000, the
            // start of program flash.
            m_linearBase = static_cast<std::uint32_t>(Word(data)) << 16;
            m_segmentBase = 0;
            return 0;
        default:
            // End of file, start addresses (03, 05) and unknown types write nothing and clear
            // both address bases, as the program reads an image: data after them without a new
            // address record lands at the bottom of memory, outside program flash.
            Reset();
            return 0;
    }
}
