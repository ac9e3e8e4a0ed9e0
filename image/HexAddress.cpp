/*
 * Keeps the address base over a run of records: Apply takes in what each one does to it,
 * DataAddress adds it to a data record's own 16-bit address.
 */
#include "image/HexAddress.h"

#include "image/HexRecord.h"

// Reads bytes 1 and 2 unchecked: the record must hold at least three.
std::uint32_t CHexAddressWalk::DataAddress(const std::uint8_t* record) const {
    return (ReadBigEndian16(record + kRecordAddressOffset) + m_segmentBase + m_linearBase) |
           kAddressBit31;
}

void CHexAddressWalk::Apply(std::uint8_t type, const std::uint8_t* data, std::uint32_t dataLength) {
    const bool isAddress = type == kHexExtendedSegmentAddress || type == kHexExtendedLinearAddress;
    if (type == kHexData) return;
    if (isAddress && dataLength < 2) return;  // a base needs its two bytes; keep the old ones
    m_segmentBase = 0;
    m_linearBase = 0;
    if (type == kHexExtendedSegmentAddress) m_segmentBase = ReadBigEndian16(data) << 4;
    if (type == kHexExtendedLinearAddress) m_linearBase = ReadBigEndian16(data) << 16;
}
