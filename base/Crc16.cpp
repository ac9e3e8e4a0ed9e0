/*
 * Computes the checksum a nibble at a time from a 16-entry table built at compile time, so a byte
 * costs two lookups instead of eight shift steps.
 */
#include "base/Crc16.h"

#include <array>

namespace {

// Entry i: the register after four shift steps with i in its top four bits.
constexpr std::array<std::uint16_t, 16> MakeNibbleTable() {
    std::array<std::uint16_t, 16> table{};
    for (std::uint16_t i = 0; i < 16; ++i) {
        std::uint16_t reg = static_cast<std::uint16_t>(i << 12);
        for (int step = 0; step < 4; ++step) {
            // The top bit must be read before the shift drops it; for i = 8, 0x8000 becomes
            // 0x1021, then 0x2042, 0x4084 and 0x8108.
            const bool carry = (reg & 0x8000u) != 0;
            reg = static_cast<std::uint16_t>(reg << 1);
            if (carry) reg ^= 0x1021u;
        }
        table[i] = reg;
    }
    return table;
}

constexpr std::array<std::uint16_t, 16> kNibbleTable = MakeNibbleTable();
static_assert(kNibbleTable[1] == 0x1021 && kNibbleTable[8] == 0x8108 && kNibbleTable[15] == 0xF1EF);

}  // namespace

std::uint16_t Crc16(const std::uint8_t* data, std::uint32_t length) {
    std::uint16_t crc = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint8_t b = data[i];
        // High nibble first; both index operands are below 16, so their XOR is too.
        crc = static_cast<std::uint16_t>((crc << 4) ^ kNibbleTable[(crc >> 12) ^ (b >> 4)]);
        crc = static_cast<std::uint16_t>((crc << 4) ^ kNibbleTable[(crc >> 12) ^ (b & 0x0Fu)]);
    }
    return crc;
}
