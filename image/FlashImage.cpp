#include "image/FlashImage.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/Crc16.h"
#include "image/HexRecord.h"

namespace {

constexpr std::uint32_t kWordMask = 3u;  // the range is whole 32-bit flash words

// What a walk over the records has seen so far.
struct CImageWalk {
    CHexAddressWalk addresses;
    std::uint32_t lowest = 0xFFFFFFFFu;
    std::uint32_t end = 0;  // one past the last byte written
    bool placedData = false;
};

// Data that would land outside the flash image, even in part, is left out of the image and of its
// range. Boot flash (0x9FC00000 and up) lies beyond the buffer and is left out the same way.
void PlaceData(const std::uint8_t* record, CImageWalk& walk, std::uint8_t* image) {
    const std::uint32_t dataLength = record[kRecordCountOffset];
    const std::uint32_t address = walk.addresses.DataAddress(record);
    if (!FitsFlashImage(address, dataLength)) return;
    walk.end = std::max(walk.end, address + dataLength);
    walk.lowest = std::min(walk.lowest, address);
    walk.placedData = true;
    std::memcpy(image + (address - kFlashImageBase), record + kRecordDataOffset, dataLength);
}

void ApplyRecord(const std::uint8_t* record, std::uint16_t size, CImageWalk& walk,
                 std::uint8_t* image) {
    const std::uint32_t dataLength = record[kRecordCountOffset];
    // A record that stops before the end of the data it announces would hand the image bytes
    // of an earlier record.
    if (size < kRecordDataOffset + dataLength) return;
    const std::uint8_t type = record[kRecordTypeOffset];
    if (type == kHexData)
        PlaceData(record, walk, image);
    else
        walk.addresses.Apply(type, record + kRecordDataOffset, dataLength);
}

}  // namespace

bool CHexSource::GetImageInfo(std::uint32_t& start, std::uint32_t& length, std::uint16_t& crc) {
    // Allocated once per source, never per call; not zeroed: every call fills it first.
    if (!m_flashImage)
        m_flashImage = std::make_unique_for_overwrite<std::uint8_t[]>(kFlashImageSize);
    std::uint8_t* const image = m_flashImage.get();
    std::memset(image, kErasedFlashByte, kFlashImageSize);
    m_cursor = 0;  // m_linesRead goes on counting: only a load or the engine's rewind resets it
    CImageWalk walk;
    std::uint8_t record[kRecordBufferSize];
    for (std::uint16_t size = NextRecord(record); size != 0; size = NextRecord(record)) {
        ApplyRecord(record, size, walk, image);
    }
    // A line that is no record ends the walk early: the range would cover part of the image only.
    const bool whole = m_cursor == m_lines.size();
    if (!walk.placedData) {  // no range: nothing to compare but zeros
        start = 0;
        length = 0;
        crc = 0;
        return false;
    }
    start = walk.lowest & ~kWordMask;
    length = ((walk.end + kWordMask) & ~kWordMask) - start;
    crc = Crc16(image + (start - kFlashImageBase), length);
    return whole;
}
