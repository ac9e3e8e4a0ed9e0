#pragma once
// The tablet's receiver of boot-loader frames. Takes the byte stream of successive output
// reports and returns each frame whose CRC holds. Written for the device side on its own, apart
// from the program's decoder, so that a fault in one cannot hide the same fault in the other.
//
// Frames are SOH, escaped payload and CRC (low byte first), EOT; DLE escapes the next byte.
// Bytes outside a frame (report filler, noise) are skipped; an SOH always starts a new frame,
// so a frame cut short by a lost report is dropped when the next one begins.

#include <cstdint>

constexpr std::uint8_t kTabletSoh = 0x01;
constexpr std::uint8_t kTabletEot = 0x04;
constexpr std::uint8_t kTabletDle = 0x10;

// The largest payload plus CRC the tablet accepts. The program's frames stay below 500 bytes.
constexpr std::uint16_t kTabletFrameCapacity = 1024;

enum class EFrameEvent : std::uint8_t {
    None,      // byte taken, no frame ended
    Complete,  // a frame with a good CRC ended; see Payload()
    Rejected,  // a frame ended with a bad CRC, too short, or too long for the buffer
};

class CTabletFrameReader {
public:
    // Examines one byte of the stream.
    [[nodiscard]] EFrameEvent Push(std::uint8_t byte);
    void Reset();

    // Valid after Complete until the next Push: command code and data, CRC removed.
    const std::uint8_t* Payload() const { return m_buffer; }
    std::uint16_t PayloadLength() const { return m_length; }

private:
    [[nodiscard]] EFrameEvent EndFrame();

    std::uint8_t m_buffer[kTabletFrameCapacity] = {};
    std::uint16_t m_length = 0;
    bool m_inFrame = false;
    bool m_escaped = false;
    bool m_overflow = false;
};
