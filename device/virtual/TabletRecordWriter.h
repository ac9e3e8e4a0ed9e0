#pragma once
// Applies the Intel HEX records of PROGRAM_FLASH frames to the tablet's flash. A record is the
// bytes of one hex line after its colon: count, address high, address low, type, data,
// checksum. The address bases set by records 02 and 04 carry over from frame to frame, because
// the program cuts one image into many frames.

#include <cstdint>

#include "device/virtual/TabletFlash.h"

constexpr std::uint8_t kRecordData = 0x00;
constexpr std::uint8_t kRecordEndOfFile = 0x01;
constexpr std::uint8_t kRecordExtendedSegment = 0x02;
constexpr std::uint8_t kRecordStartSegment = 0x03;
constexpr std::uint8_t kRecordExtendedLinear = 0x04;
constexpr std::uint8_t kRecordStartLinear = 0x05;
// Count, address high, address low, type before the data; the checksum after it.
constexpr std::uint16_t kRecordHeaderSize = 4;
constexpr std::uint16_t kRecordOverhead = kRecordHeaderSize + 1;

class CTabletRecordWriter {
public:
    // Forgets both address bases (tablet restart, erase).
    void Reset();

    // True when the bytes are whole records back to back, each with a right checksum, and every
    // address record has its two data bytes. The tablet writes a frame only when all of it is.
    [[nodiscard]] static bool Check(const std::uint8_t* records, std::uint16_t length);

    // Applies records that passed Check(). Data that falls outside program flash is skipped.
    // Returns the number of bytes written into program flash.
    std::uint32_t Apply(const std::uint8_t* records, std::uint16_t length, CTabletFlash& flash);

private:
    std::uint32_t ApplyRecord(const std::uint8_t* record, CTabletFlash& flash);

    std::uint32_t m_segmentBase = 0;
    std::uint32_t m_linearBase = 0;
};
