#pragma once
// Where the data of an Intel HEX record lands. Extended segment (02) and extended linear (04)
// address records set a base for the data records after them; every other record type clears
// both. Program flash appears in the hex text with or without bit 31 (0x1D000000 or
// 0x9D000000): both name the same byte, so bit 31 is always set.

#include <cstdint>

#include "image/HexSource.h"

constexpr std::uint32_t kAddressBit31 = 0x80000000u;
constexpr std::uint32_t kFlashImageEnd = kFlashImageBase + kFlashImageSize;  // one past the end
static_assert(kFlashImageEnd == 0x9D500000u && kFlashImageEnd <= kBootFlashAddress);

// Two bytes, high byte first, as Intel HEX writes addresses and address-record data.
[[nodiscard]] inline std::uint32_t ReadBigEndian16(const std::uint8_t* bytes) {
    return (static_cast<std::uint32_t>(bytes[0]) << 8) | bytes[1];
}

class CHexAddressWalk {
public:
    // Takes the bases of a record of `type`; `data` holds its data bytes (two for 02 and 04).
    void Apply(std::uint8_t type, const std::uint8_t* data, std::uint32_t dataLength);
    // The address, bit 31 set, of the first data byte of the data record `record`.
    [[nodiscard]] std::uint32_t DataAddress(const std::uint8_t* record) const;

private:
    std::uint32_t m_segmentBase = 0;
    std::uint32_t m_linearBase = 0;
};

// Whether `dataLength` bytes from `address` (bit 31 set) lie wholly inside the flash image.
// Boot flash (0x9FC00000 and up) lies beyond it.
[[nodiscard]] constexpr bool FitsFlashImage(std::uint32_t address, std::uint32_t dataLength) {
    return address >= kFlashImageBase && address < kFlashImageEnd &&
           kFlashImageEnd - address >= dataLength;
}
