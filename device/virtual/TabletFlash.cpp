#include "device/virtual/TabletFlash.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/Crc16.h"

namespace {

// CRC-16/XMODEM a byte at a time; the tablet's own table, so that READ_CRC can continue a CRC
// across runs inside and outside flash (Crc16() always starts from 0).
constexpr std::array<std::uint16_t, 256> MakeByteTable() {
    std::array<std::uint16_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint16_t reg = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit) {
            reg = static_cast<std::uint16_t>((reg & 0x8000u) ? (reg << 1) ^ 0x1021u : reg << 1);
        }
        table[i] = reg;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kByteTable = MakeByteTable();

std::uint16_t CrcStep(std::uint16_t crc, std::uint8_t byte) {
    return static_cast<std::uint16_t>((crc << 8) ^ kByteTable[(crc >> 8) ^ byte]);
}

std::uint16_t CrcContinue(std::uint16_t crc, const std::uint8_t* data, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) crc = CrcStep(crc, data[i]);
    return crc;
}

std::uint16_t CrcErasedRun(std::uint16_t crc, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) crc = CrcStep(crc, kErasedByte);
    return crc;
}

}  // namespace

CTabletFlash::CTabletFlash() : m_bytes(new std::uint8_t[kTabletFlashSize]) {
    Erase();
}

void CTabletFlash::Erase() {
    std::memset(m_bytes.get(), kErasedByte, kTabletFlashSize);
}

void CTabletFlash::Restore(const std::uint8_t* bytes) {
    std::memcpy(m_bytes.get(), bytes, kTabletFlashSize);
}

std::uint32_t CTabletFlash::OffsetOf(std::uint32_t address) {
    const std::uint32_t physical = address & ~kTabletSegmentBit;
    if (physical < kTabletFlashBase || physical - kTabletFlashBase >= kTabletFlashSize) {
        return kTabletFlashSize;
    }
    return physical - kTabletFlashBase;
}

bool CTabletFlash::Write(std::uint32_t address, std::uint8_t value) {
    const std::uint32_t offset = OffsetOf(address);
    if (offset == kTabletFlashSize) return false;
    const std::uint8_t programmed =
        m_spoilNextWrite ? static_cast<std::uint8_t>(value ^ 0x01) : value;
    // Programming can only clear bits; only an erase sets them again. A second write of one
    // address keeps what either write cleared, as real flash does.
    m_bytes[offset] &= programmed;
    m_spoilNextWrite = false;
    return true;
}

std::uint8_t CTabletFlash::Read(std::uint32_t address) const {
    const std::uint32_t offset = OffsetOf(address);
    return offset == kTabletFlashSize ? kErasedByte : m_bytes[offset];
}

std::uint16_t CTabletFlash::Crc(std::uint32_t address, std::uint32_t length) const {
    // Walk the range in runs that are either wholly inside flash or wholly outside it.
    std::uint16_t crc = 0;
    while (length > 0) {
        const std::uint32_t offset = OffsetOf(address);
        std::uint32_t run = 0;
        if (offset != kTabletFlashSize) {
            run = std::min(length, kTabletFlashSize - offset);
            crc = CrcContinue(crc, m_bytes.get() + offset, run);
        } else {
            // Up to the next place where flash may begin: the flash base in either segment.
            const std::uint32_t segment = address & kTabletSegmentBit;
            const std::uint32_t low = address & ~kTabletSegmentBit;
            std::uint64_t next = segment + static_cast<std::uint64_t>(kTabletFlashBase);
            if (low >= kTabletFlashBase) next = segment + 0x80000000ull + kTabletFlashBase;
            run = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(length, next - static_cast<std::uint64_t>(address)));
            crc = CrcErasedRun(crc, run);
        }
        address += run;  // wraps at 4 GiB like the device's address arithmetic
        length -= run;
    }
    return crc;
}
