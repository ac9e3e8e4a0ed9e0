#pragma once
// The tablet's program flash: 5 MiB at physical address 0x1D000000. The CPU also sees it at
// 0x9D000000 (the same address with bit 31 set, the cached kernel segment), so both forms
// reach the same byte. Everything else (boot flash at 0x1FC00000, RAM, peripherals) is not
// program flash: writes there are ignored and reads give 0xFF, as erased flash does.

#include <cstdint>
#include <memory>

constexpr std::uint32_t kTabletFlashBase = 0x1D000000;
constexpr std::uint32_t kTabletFlashSize = 0x00500000;
constexpr std::uint32_t kTabletSegmentBit = 0x80000000;
constexpr std::uint8_t kErasedByte = 0xFF;
static_assert(kTabletFlashSize == 5u * 1024u * 1024u);

class CTabletFlash {
public:
    CTabletFlash();

    void Erase();
    // Takes kTabletFlashSize bytes, byte k for address kTabletFlashBase + k: flash kept from an
    // earlier run.
    void Restore(const std::uint8_t* bytes);
    // All kTabletFlashSize bytes in the same order, for saving them.
    [[nodiscard]] const std::uint8_t* Bytes() const { return m_bytes.get(); }
    // Programs one byte as flash does: the byte becomes old AND `value` (bits are only cleared;
    // Erase() sets them). False (nothing written) when the address is not in program flash.
    bool Write(std::uint32_t address, std::uint8_t value);
    // The next byte written lands with its lowest bit flipped: a weak cell for the bad_crc fault.
    void SpoilNextWrite() { m_spoilNextWrite = true; }
    [[nodiscard]] std::uint8_t Read(std::uint32_t address) const;
    // Crc16 over `length` bytes from `address` on (32-bit wrap-around), reading as Read() does.
    [[nodiscard]] std::uint16_t Crc(std::uint32_t address, std::uint32_t length) const;

private:
    // Offset into m_bytes, or kTabletFlashSize when the address is outside program flash.
    static std::uint32_t OffsetOf(std::uint32_t address);

    std::unique_ptr<std::uint8_t[]> m_bytes;
    bool m_spoilNextWrite = false;
};
