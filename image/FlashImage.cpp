#include "image/FlashImage.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "base/Crc16.h"
#include "image/HexRecord.h"

namespace {

constexpr std::uint32_t kWordMask = 3u;  // the range is whole 32-bit flash words

// What a walk over the records has seen so far: the range, and every piece of data in the order
// the records give it (a later record writes over an earlier one, as on the tablet).
struct CImageWalk {
    CHexAddressWalk addresses;
    std::uint32_t lowest = 0xFFFFFFFFu;
    std::uint32_t end = 0;  // one past the last byte written
    bool placedData = false;
    struct CPiece {
        std::uint32_t address;
        std::uint32_t offset;  // into `data`
        std::uint32_t length;
    };
    std::vector<CPiece> pieces;
    std::vector<std::uint8_t> data;
};

// Data that would land outside the flash image, even in part, is left out of the image and of its
// range. Boot flash (0x9FC00000 and up) lies beyond the buffer and is left out the same way.
void KeepData(const std::uint8_t* record, CImageWalk& walk) {
    const std::uint32_t dataLength = record[kRecordCountOffset];
    const std::uint32_t address = walk.addresses.DataAddress(record);
    if (!FitsFlashImage(address, dataLength)) return;
    walk.end = std::max(walk.end, address + dataLength);
    walk.lowest = std::min(walk.lowest, address);
    walk.placedData = true;
    // A record of no bytes still counts in the range, but has nothing to lay out.
    if (dataLength == 0) return;
    walk.pieces.push_back({address, static_cast<std::uint32_t>(walk.data.size()), dataLength});
    walk.data.insert(walk.data.end(), record + kRecordDataOffset,
                     record + kRecordDataOffset + dataLength);
}

void ApplyRecord(const std::uint8_t* record, std::uint16_t size, CImageWalk& walk) {
    const std::uint32_t dataLength = record[kRecordCountOffset];
    // A record that stops before the end of the data it announces would hand the image bytes
    // of an earlier record.
    if (size < kRecordDataOffset + dataLength) return;
    const std::uint8_t type = record[kRecordTypeOffset];
    if (type == kHexData)
        KeepData(record, walk);
    else
        walk.addresses.Apply(type, record + kRecordDataOffset, dataLength);
}

}  // namespace

bool CHexSource::GetImageInfo(std::uint32_t& start, std::uint32_t& length, std::uint16_t& crc) {
    m_cursor = 0;  // m_linesRead goes on counting: only a load or the engine's rewind resets it
    CImageWalk walk;
    std::uint8_t record[kRecordBufferSize];
    for (std::uint16_t size = NextRecord(record); size != 0; size = NextRecord(record)) {
        ApplyRecord(record, size, walk);
    }
    // A line that is no record ends the walk early: the range would cover part of the image only.
    const bool whole = m_cursor == m_lines->size();
    if (!walk.placedData) {  // no range: nothing to compare but zeros
        m_flashImage.clear();
        m_flashImageStart = kFlashImageBase;
        start = 0;
        length = 0;
        crc = 0;
        return false;
    }
    start = walk.lowest & ~kWordMask;
    length = ((walk.end + kWordMask) & ~kWordMask) - start;
    // Only the range is laid out, not the whole flash: several tablets updated at once each
    // hold an image as large as the firmware, not as large as the flash.
    m_flashImage.assign(length, kErasedFlashByte);
    m_flashImageStart = start;
    for (const CImageWalk::CPiece& piece : walk.pieces) {
        std::memcpy(m_flashImage.data() + (piece.address - start), walk.data.data() + piece.offset,
                    piece.length);
    }
    crc = Crc16(m_flashImage.data(), length);
    return whole;
}
