#pragma once
// Boot-loader frame format: SOH, the payload and its Crc16 (low byte first) with every 0x01,
// 0x04 and 0x10 escaped by DLE, then EOT. The same in both directions.

#include <cstddef>
#include <cstdint>

constexpr std::uint8_t SOH = 0x01;
constexpr std::uint8_t EOT = 0x04;
constexpr std::uint8_t DLE = 0x10;

constexpr std::size_t kPayloadBufferSize = 1000;  // g_payload
constexpr std::size_t kFrameBufferSize = 1000;    // m_frame
constexpr std::size_t kReplyBufferSize = 256;     // m_reply
constexpr std::uint16_t kReplyLimit = 253;        // m_replyLen never exceeds this
// The longest payload that fits both buffers even when every byte must be escaped:
// L + 2 bytes of g_payload and 2 (L + 2) + 2 bytes of m_frame.
constexpr std::size_t kMaxPayloadLength = (kFrameBufferSize - 2) / 2 - 2;  // 497
static_assert(kMaxPayloadLength == 497);

extern std::uint8_t g_payload[kPayloadBufferSize];
extern std::uint8_t g_escapePending;
