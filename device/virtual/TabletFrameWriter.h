#pragma once
// The tablet's encoder of reply frames: SOH, the payload and its Crc16 (low byte first) with
// every SOH, EOT and DLE value escaped, EOT.

#include <cstdint>

// Worst case: every payload and CRC byte escaped, plus SOH and EOT.
constexpr std::uint16_t TabletFrameSize(std::uint16_t payloadLength) {
    return static_cast<std::uint16_t>(2 * (payloadLength + 2) + 2);
}

// Writes the frame of `payload` to `out` (room for `outSize` bytes) and returns its length;
// 0 when the payload is empty or the frame might not fit.
[[nodiscard]] std::uint16_t EncodeTabletFrame(const std::uint8_t* payload, std::uint16_t length,
                                              std::uint8_t* out, std::uint16_t outSize);
