#include "image/FlashLayout.h"

bool CFlashPlacer::Place(std::span<const std::uint8_t> record, std::uint32_t& address,
                         std::uint32_t& length) {
    if (record.size() <= kRecordTypeOffset) return false;
    const std::uint32_t dataLength = record[kRecordCountOffset];
    if (record.size() < kRecordDataOffset + dataLength) return false;
    const std::uint8_t type = record[kRecordTypeOffset];
    if (type != kHexData) {
        m_addresses.Apply(type, record.data() + kRecordDataOffset, dataLength);
        return false;
    }
    address = m_addresses.DataAddress(record.data());
    length = dataLength;
    return FitsFlashImage(address, dataLength);
}
