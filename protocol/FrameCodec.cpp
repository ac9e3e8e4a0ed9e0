#include "protocol/FrameCodec.h"

#include "protocol/BootEngine.h"
#include "protocol/Crc16.h"

std::uint8_t g_payload[kPayloadBufferSize] = {};
std::uint8_t g_escapePending = 0;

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

bool CBootEngine::EncodeFrame(std::uint16_t length) {
    // Refused rather than cut: a payload beyond the limit could overrun g_payload or m_frame.
    if (length == 0 || length > kMaxPayloadLength ||
        m_frameLen + WorstFrameLength(length) > kFrameBufferSize) {
        m_frameLen = 0;
        return false;
    }
    const std::uint16_t crc = Crc16(g_payload, length);
    g_payload[length] = static_cast<std::uint8_t>(crc & 0xFFu);
    g_payload[length + 1] = static_cast<std::uint8_t>(crc >> 8);

    std::uint16_t at = m_frameLen;
    m_frame[at++] = SOH;
    for (std::uint16_t i = 0; i < length + 2; ++i) {
        if (NeedsEscape(g_payload[i])) m_frame[at++] = DLE;
        m_frame[at++] = g_payload[i];
    }
    m_frame[at++] = EOT;
    m_frameLen = at;
    return true;
}

void CBootEngine::DecodeBytes(const std::uint8_t* bytes, std::uint16_t count) {
    for (std::uint16_t i = 0; i < count && !m_frameComplete; ++i) {
        const std::uint8_t b = bytes[i];
        // A run without SOH starts over at the front instead of running off the buffer.
        if (m_replyLen >= kReplyLimit) m_replyLen = 0;
        if (g_escapePending) {
            m_reply[m_replyLen++] = b;
            g_escapePending = 0;
            continue;
        }
        switch (b) {
            case SOH:
                m_replyLen = 0;
                break;
            case EOT:
                if (m_replyLen >= 2) {
                    const std::uint16_t stored = static_cast<std::uint16_t>(
                        m_reply[m_replyLen - 2] | (m_reply[m_replyLen - 1] << 8));
                    // Code plus CRC is the shortest frame; CRC of nothing alone is no frame.
                    if (Crc16(m_reply, m_replyLen - 2u) == stored && m_replyLen >= 3)
                        m_frameComplete = 1;
                }
                break;
            case DLE:
                g_escapePending = 1;
                break;
            default:
                m_reply[m_replyLen++] = b;
                break;
        }
    }
}
