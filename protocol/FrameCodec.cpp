#include "protocol/FrameCodec.h"

#include "base/Crc16.h"

namespace {

constexpr bool NeedsEscape(std::uint8_t b) {
    return b == SOH || b == EOT || b == DLE;
}

// Worst case of one frame: SOH, every payload and CRC byte escaped, EOT.
constexpr std::size_t WorstFrameLength(std::size_t payloadLength) {
    return 2 * (payloadLength + 2) + 2;
}
static_assert(WorstFrameLength(kMaxPayloadLength) == kFrameBufferSize);
static_assert(kMaxPayloadLength + 2 <= kPayloadBufferSize);

}  // namespace

bool EncodeFrame(std::span<std::uint8_t> payload, std::uint16_t length,
                 std::span<std::uint8_t> frame, std::uint16_t& frameLen) {
    // Refused rather than cut: a payload beyond the limit could overrun either buffer.
    if (length == 0 || length > kMaxPayloadLength || length + 2u > payload.size() ||
        frameLen + WorstFrameLength(length) > frame.size()) {
        frameLen = 0;
        return false;
    }
    const std::uint16_t crc = Crc16(payload.data(), length);
    payload[length] = static_cast<std::uint8_t>(crc & 0xFFu);
    payload[length + 1] = static_cast<std::uint8_t>(crc >> 8);

    std::uint16_t at = frameLen;
    frame[at++] = SOH;
    for (std::uint16_t i = 0; i < length + 2; ++i) {
        if (NeedsEscape(payload[i])) frame[at++] = DLE;
        frame[at++] = payload[i];
    }
    frame[at++] = EOT;
    frameLen = at;
    return true;
}

void CFrameDecoder::Decode(const std::uint8_t* bytes, std::uint16_t count,
                           const CReplyBuffer& reply) {
    std::uint16_t& length = reply.length;
    for (std::uint16_t i = 0; i < count && !reply.frameComplete; ++i) {
        const std::uint8_t b = bytes[i];
        // A run without SOH starts over at the front instead of running off the buffer.
        if (length >= kReplyLimit) length = 0;
        if (m_escapePending) {
            reply.bytes[length++] = b;
            m_escapePending = false;
            continue;
        }
        switch (b) {
            case SOH:
                length = 0;
                break;
            case EOT:
                if (length >= 2) {
                    const std::uint16_t stored = static_cast<std::uint16_t>(
                        reply.bytes[length - 2] | (reply.bytes[length - 1] << 8));
                    // Code plus CRC is the shortest frame; CRC of nothing alone is no frame.
                    if (Crc16(reply.bytes, length - 2u) == stored && length >= 3)
                        reply.frameComplete = 1;
                }
                break;
            case DLE:
                m_escapePending = true;
                break;
            default:
                reply.bytes[length++] = b;
                break;
        }
    }
}
