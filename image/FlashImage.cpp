#include "image/FlashImage.h"

#include <algorithm>
#include <cstring>

#include "image/HexRecord.h"
#include "protocol/Crc16.h"

std::uint8_t g_flashImage[kFlashImageSize];

namespace {

// The hex text may give program flash without bit 31 (0x1D000000): both forms name one byte.
constexpr std::uint32_t kAddressBit31 = 0x80000000u;
constexpr std::uint32_t kWordMask = 3u;  // the range is whole 32-bit flash words

// What a walk over the records has seen so far.
struct CImageWalk {
    std::uint32_t segmentBase = 0;
    std::uint32_t linearBase = 0;
    std::uint32_t lowest = 0xFFFFFFFFu;
    std::uint32_t end = 0;  // one past the last byte written
    bool placedData = false;
};

std::uint32_t ReadBigEndian16(const std::uint8_t* bytes) {
    return (static_cast<std::uint32_t>(bytes[0]) << 8) | bytes[1];
}

// A record that stops before the end of the data it announces would hand the image bytes of
// an earlier record, or bytes past the record buffer; address records need their two bytes.
bool HoldsItsData(const std::uint8_t* record, std::uint16_t size) {
    const std::uint32_t dataLength = record[kRecordCountOffset];
    if (size < kRecordDataOffset + dataLength) return false;
    const std::uint8_t type = record[kRecordTypeOffset];
    const bool isAddress = type == kHexExtendedSegmentAddress || type == kHexExtendedLinearAddress;
    return !isAddress || dataLength >= 2;
}

// Data that would land outside g_flashImage, even in part, is left out of the image and of its
// range. Boot flash (0x9FC00000 and up) lies beyond the buffer and is left out the same way.
bool FitsFlashImage(std::uint32_t address, std::uint32_t dataLength) {
    return address >= kFlashImageBase && address < kFlashImageEnd &&
           kFlashImageEnd - address >= dataLength;
}

void PlaceData(const std::uint8_t* record, CImageWalk& walk) {
    const std::uint32_t dataLength = record[kRecordCountOffset];
    const std::uint32_t address =
        (ReadBigEndian16(record + kRecordAddressOffset) + walk.segmentBase + walk.linearBase) |
        kAddressBit31;
    if (!FitsFlashImage(address, dataLength)) return;
    walk.end = std::max(walk.end, address + dataLength);
    walk.lowest = std::min(walk.lowest, address);
    walk.placedData = true;
    std::memcpy(g_flashImage + (address - kFlashImageBase), record + kRecordDataOffset, dataLength);
}

void ApplyRecord(const std::uint8_t* record, std::uint16_t size, CImageWalk& walk) {
    if (!HoldsItsData(record, size)) return;
    switch (record[kRecordTypeOffset]) {
        case kHexData:
            PlaceData(record, walk);
            break;
        case kHexExtendedSegmentAddress:
            walk.segmentBase = ReadBigEndian16(record + kRecordDataOffset) << 4;
            walk.linearBase = 0;
            break;
        case kHexExtendedLinearAddress:
            walk.linearBase = ReadBigEndian16(record + kRecordDataOffset) << 16;
            walk.segmentBase = 0;
            break;
        default:  // end of file and every other type; the walk goes on to the last line
            walk.segmentBase = 0;
            walk.linearBase = 0;
            break;
    }
}

}  // namespace

void CHexSource::GetImageInfo(std::uint32_t& start, std::uint32_t& length, std::uint16_t& crc) {
    std::memset(g_flashImage, kErasedFlashByte, kFlashImageSize);
    m_cursor = 0;  // m_linesRead goes on counting: only a load or the engine's rewind resets it
    CImageWalk walk;
    std::uint8_t record[kRecordBufferSize];
    for (std::uint16_t size = NextRecord(record); size != 0; size = NextRecord(record)) {
        ApplyRecord(record, size, walk);
    }
    if (!walk.placedData) {  // no range: nothing to compare but zeros
        start = 0;
        length = 0;
        crc = 0;
        return;
    }
    start = walk.lowest & ~kWordMask;
    length = ((walk.end + kWordMask) & ~kWordMask) - start;
    crc = Crc16(g_flashImage + (start - kFlashImageBase), length);
}
