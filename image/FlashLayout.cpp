/*
 * Turns one record at a time into a flash address and a view of its data, carrying the address
 * base from call to call, so each walk over an image needs a fresh placer.
 */
#include "image/FlashLayout.h"

#include "image/HexAddress.h"
#include "image/HexRecord.h"

bool CFlashPlacer::Place(std::span<const std::uint8_t> record, std::uint32_t& address,
                         std::span<const std::uint8_t>& data) {
    if (record.size() <= kRecordTypeOffset) return false;
    const std::uint32_t dataLength = record[kRecordCountOffset];
    if (record.size() < kRecordDataOffset + dataLength) return false;
    const std::uint8_t type = record[kRecordTypeOffset];
    const std::uint8_t* bytes = record.data() + kRecordDataOffset;
    if (type != kHexData) {
        const bool isAddress =
            type == kHexExtendedSegmentAddress || type == kHexExtendedLinearAddress;
        if (isAddress && dataLength < 2) return false;  // a base needs its two bytes
        m_segmentBase = 0;
        m_linearBase = 0;
        if (type == kHexExtendedSegmentAddress) m_segmentBase = ReadBigEndian16(bytes) << 4;
        if (type == kHexExtendedLinearAddress) m_linearBase = ReadBigEndian16(bytes) << 16;
        return false;
    }
    // Linear base data 1D01 and record address 0020 add up to 0x1D010020; setting bit 31 gives
    // 0x9D010020.
    address =
        (ReadBigEndian16(record.data() + kRecordAddressOffset) + m_segmentBase + m_linearBase) |
        kAddressBit31;
    // A view into the record, not a copy: valid only while the record's bytes are.
    data = {bytes, dataLength};
    return FitsFlashImage(address, dataLength);
}
