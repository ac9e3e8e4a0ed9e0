#pragma once
// Where the data of an Intel HEX record lands in the tablet's program flash. Program flash
// appears in the hex text with or without bit 31 (0x1D000000 or 0x9D000000): both name the same
// byte, so bit 31 is always set. The flash image covers the 5 MiB of program flash; boot flash
// (0x9FC00000 and up) lies beyond it and is never part of the image's range.

#include <cstdint>

constexpr std::uint32_t kFlashImageBase = 0x9D000000u;
constexpr std::uint32_t kFlashImageSize = 0x500000u;  // 5 MiB: 0x9D000000 to 0x9D4FFFFF
constexpr std::uint32_t kBootFlashAddress = 0x9FC00000u;
constexpr std::uint32_t kAddressBit31 = 0x80000000u;
constexpr std::uint32_t kFlashImageEnd = kFlashImageBase + kFlashImageSize;  // one past the end
static_assert(kFlashImageEnd == 0x9D500000u && kFlashImageEnd <= kBootFlashAddress);

// Two bytes, high byte first, as Intel HEX writes addresses and address-record data.
[[nodiscard]] inline std::uint32_t ReadBigEndian16(const std::uint8_t* bytes) {
    return (static_cast<std::uint32_t>(bytes[0]) << 8) | bytes[1];
}

// Whether `dataLength` bytes from `address` (bit 31 set) lie wholly inside the flash image.
[[nodiscard]] constexpr bool FitsFlashImage(std::uint32_t address, std::uint32_t dataLength) {
    return address >= kFlashImageBase && address < kFlashImageEnd &&
           kFlashImageEnd - address >= dataLength;
}

// Whether any of `dataLength` bytes from `address` (bit 31 set) lies inside the flash image.
[[nodiscard]] constexpr bool TouchesFlashImage(std::uint32_t address, std::uint32_t dataLength) {
    const std::uint64_t end = std::uint64_t{address} + dataLength;
    return address < kFlashImageEnd && end > kFlashImageBase;
}
