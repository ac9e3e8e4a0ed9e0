/*
 * A state machine fed one byte at a time: Push() hunts for an SOH, collects unescaped bytes until
 * a bare EOT, and then has EndFrame() test length and CRC. A frame may span any number of reports,
 * since all progress is kept in the members.
 */
#include "device/virtual/TabletFrameReader.h"

#include "base/Crc16.h"

EFrameEvent CTabletFrameReader::Push(std::uint8_t byte) {
    if (!m_inFrame) {
        if (byte == kTabletSoh) {
            m_inFrame = true;
            m_length = 0;
            m_escaped = false;
            m_overflow = false;
        }
        return EFrameEvent::None;
    }
    // Tested before the control values, so that an SOH, EOT or DLE after a DLE is stored as data.
    if (m_escaped) {
        m_escaped = false;
    } else if (byte == kTabletSoh) {
        // A new frame starts before the old one ended: the old one is lost.
        m_length = 0;
        m_overflow = false;
        return EFrameEvent::Rejected;
    } else if (byte == kTabletEot) {
        return EndFrame();
    } else if (byte == kTabletDle) {
        m_escaped = true;
        return EFrameEvent::None;
    }
    if (m_length < kTabletFrameCapacity) {
        m_buffer[m_length++] = byte;
    } else {
        // Excess bytes are discarded but the frame is still followed to its end, where this flag
        // rejects it.
        m_overflow = true;
    }
    return EFrameEvent::None;
}

EFrameEvent CTabletFrameReader::EndFrame() {
    m_inFrame = false;
    // At least the command code and the two CRC bytes.
    if (m_overflow || m_length < 3) return EFrameEvent::Rejected;
    const std::uint16_t payloadLength = static_cast<std::uint16_t>(m_length - 2);
    const std::uint16_t sent =
        static_cast<std::uint16_t>(m_buffer[payloadLength] | (m_buffer[payloadLength + 1] << 8));
    if (Crc16(m_buffer, payloadLength) != sent) return EFrameEvent::Rejected;
    m_length = payloadLength;
    return EFrameEvent::Complete;
}

void CTabletFrameReader::Reset() {
    m_length = 0;
    m_inFrame = false;
    m_escaped = false;
    m_overflow = false;
}
