#pragma once
// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final XOR.
// Guards every boot-loader frame and gives the CRC of the flash image.

#include <cstdint>

[[nodiscard]] std::uint16_t Crc16(const std::uint8_t* data, std::uint32_t length);
