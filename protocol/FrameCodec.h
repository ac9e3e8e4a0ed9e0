#pragma once
// Boot-loader frame format: SOH, the payload and its Crc16 (low byte first) with every 0x01,
// 0x04 and 0x10 escaped by DLE, then EOT. The same in both directions.
//
// The codec holds no buffer of its own: the encoder works on the caller's payload and frame,
// the decoder keeps only its escape state. Each engine owns its buffers and its decoder, so
// engines of several tablets never share a byte.

#include <cstddef>
#include <cstdint>
#include <span>

constexpr std::uint8_t SOH = 0x01;
constexpr std::uint8_t EOT = 0x04;
constexpr std::uint8_t DLE = 0x10;

constexpr std::size_t kPayloadBufferSize = 1000;  // an engine's m_payload
constexpr std::size_t kFrameBufferSize = 1000;    // m_frame
constexpr std::size_t kReplyBufferSize = 256;     // m_reply
constexpr std::uint16_t kReplyLimit = 253;        // m_replyLen never exceeds this
// The longest payload that fits both buffers even when every byte must be escaped:
// L + 2 bytes of the payload buffer and 2 (L + 2) + 2 bytes of m_frame.
constexpr std::size_t kMaxPayloadLength = (kFrameBufferSize - 2) / 2 - 2;  // 497
static_assert(kMaxPayloadLength == 497);

// Appends the frame of the first `length` bytes of `payload` to `frame` at `frameLen` and
// advances `frameLen`; the payload's CRC is written behind it into `payload` (at `length` and
// `length` + 1) on the way. Refuses (false, `frameLen` 0, nothing written) an empty payload, one
// longer than kMaxPayloadLength, or one whose frame might not fit behind `frameLen` or whose CRC
// would not fit `payload`.
[[nodiscard]] bool EncodeFrame(std::span<std::uint8_t> payload, std::uint16_t length,
                               std::span<std::uint8_t> frame, std::uint16_t& frameLen);

// Where the decoder stores a reply: the caller's buffer of kReplyBufferSize bytes, its count and
// the flag that a complete frame (good CRC) lies in it.
struct CReplyBuffer {
    std::uint8_t* bytes;
    std::uint16_t& length;
    std::uint8_t& frameComplete;
};

// Decodes received bytes into a reply buffer. Its one piece of state, an unescaped DLE seen
// last, survives from one call to the next (a DLE may end one report and its byte open the
// next); nothing but the decoder itself clears it.
class CFrameDecoder {
public:
    // Examines the bytes in order until a frame is complete; once the flag is set, later bytes
    // are left alone until the caller clears it.
    void Decode(const std::uint8_t* bytes, std::uint16_t count, const CReplyBuffer& reply);
    [[nodiscard]] bool EscapePending() const { return m_escapePending; }

private:
    bool m_escapePending = false;
};
