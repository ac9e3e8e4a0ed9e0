#pragma once
// Where the records of an image put their data in the device's application flash, and the range
// that READ_CRC asks the tablet about: from the lowest data byte in the flash image, rounded down
// to a 32-bit word, to one past the highest, rounded up. Records go in order; a later record
// writes over an earlier one, as on the tablet. Gaps are erased flash (0xFF).
//
// Data that would land outside the flash image, even in part, is left out of the layout and of
// the range; so is boot flash (0x9FC00000 and up), which lies beyond it. A data record of no
// bytes inside the flash image still counts in the range.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "base/Crc16.h"

constexpr std::uint8_t kErasedFlashByte = 0xFF;

// The range of the flash an image's data covers, and the Crc16 of its bytes as laid out.
struct CFlashRange {
    bool placed = false;  // some data (or an empty data record) landed in the flash image
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint16_t crc = 0;
};

// Follows the address records over a run of records, in order. Extended segment (02) and
// extended linear (04) address records set a base for the data records after them; every other
// record type clears both. Program flash appears in the hex text with or without bit 31
// (0x1D000000 or 0x9D000000): both name the same byte, so bit 31 is always set.
class CFlashPlacer {
public:
    // The address (bit 31 set) and the data that `record` places in the flash image; false when
    // it places none: another record type (whose bases it takes), data outside the flash image,
    // or a record shorter than the data it announces, which would hand the image bytes of an
    // earlier record. A data record outside the flash image still gets its address and data.
    [[nodiscard]] bool Place(std::span<const std::uint8_t> record, std::uint32_t& address,
                             std::span<const std::uint8_t>& data);

private:
    std::uint32_t m_segmentBase = 0;
    std::uint32_t m_linearBase = 0;
};

// The range of `records` (each a run of record bytes: count, address, type, data, checksum),
// without its CRC, which needs the layout.
template <class Records>
[[nodiscard]] CFlashRange MeasureFlash(const Records& records) {
    constexpr std::uint32_t kWordMask = 3u;  // the range is whole 32-bit flash words
    CFlashPlacer placer;
    std::uint32_t lowest = 0xFFFFFFFFu;
    std::uint32_t end = 0;  // one past the last byte written
    CFlashRange range;
    for (std::span<const std::uint8_t> record : records) {
        std::uint32_t address = 0;
        std::span<const std::uint8_t> data;
        if (!placer.Place(record, address, data)) continue;
        const auto length = static_cast<std::uint32_t>(data.size());
        range.placed = true;
        lowest = address < lowest ? address : lowest;
        end = address + length > end ? address + length : end;
    }
    if (!range.placed) return range;
    range.start = lowest & ~kWordMask;
    range.length = ((end + kWordMask) & ~kWordMask) - range.start;
    return range;
}

// The bytes of `range` as `records` leave the flash: range.length bytes from range.start on.
template <class Records>
[[nodiscard]] std::vector<std::uint8_t> LayOutFlash(const Records& records,
                                                    const CFlashRange& range) {
    std::vector<std::uint8_t> bytes(range.length, kErasedFlashByte);
    CFlashPlacer placer;
    for (std::span<const std::uint8_t> record : records) {
        std::uint32_t address = 0;
        std::span<const std::uint8_t> data;
        if (!placer.Place(record, address, data) || data.empty()) continue;
        std::memcpy(bytes.data() + (address - range.start), data.data(), data.size());
    }
    return bytes;
}

// Two records of one flash address where the later would set a bit that the earlier cleared:
// flash only clears bits between erases, so the tablet would keep the AND of the two and never
// match the layout. Indices into the records; `found` false when there is none.
struct CClearedBitRewrite {
    bool found = false;
    std::size_t earlier = 0;
    std::size_t later = 0;
};

namespace flash_layout_detail {
// The index of the first record before `later` that writes `address` with `bit` cleared.
template <class Records>
std::size_t FirstToClear(const Records& records, std::size_t later, std::uint32_t address,
                         std::uint8_t bit) {
    CFlashPlacer placer;
    std::size_t index = 0;
    for (std::span<const std::uint8_t> record : records) {
        if (index == later) break;
        std::uint32_t at = 0;
        std::span<const std::uint8_t> data;
        if (placer.Place(record, at, data) && address - at < data.size() &&
            (data[address - at] & bit) == 0) {
            return index;
        }
        ++index;
    }
    return later;
}
}  // namespace flash_layout_detail

// The first record of `records` that sets a bit an earlier record of the same flash address
// cleared, within `range` (MeasureFlash of the same records).
template <class Records>
[[nodiscard]] CClearedBitRewrite FindClearedBitRewrite(const Records& records,
                                                       const CFlashRange& range) {
    std::vector<std::uint8_t> flash(range.length, kErasedFlashByte);  // as the tablet programs it
    CFlashPlacer placer;
    std::size_t index = 0;
    for (std::span<const std::uint8_t> record : records) {
        std::uint32_t address = 0;
        std::span<const std::uint8_t> data;
        if (placer.Place(record, address, data)) {
            std::uint8_t* cells = flash.data() + (address - range.start);
            for (std::size_t k = 0; k < data.size(); ++k) {
                const auto raised = static_cast<std::uint8_t>(data[k] & ~cells[k]);
                if (raised != 0) {
                    const std::uint8_t bit = raised & static_cast<std::uint8_t>(-raised);
                    const auto at = static_cast<std::uint32_t>(address + k);
                    return {true, flash_layout_detail::FirstToClear(records, index, at, bit), index};
                }
                cells[k] &= data[k];
            }
        }
        ++index;
    }
    return {};
}

// The range of `records` with the Crc16 of its layout.
template <class Records>
[[nodiscard]] CFlashRange MeasureFlashWithCrc(const Records& records) {
    CFlashRange range = MeasureFlash(records);
    if (range.length == 0) return range;
    const std::vector<std::uint8_t> bytes = LayOutFlash(records, range);
    range.crc = Crc16(bytes.data(), range.length);
    return range;
}
