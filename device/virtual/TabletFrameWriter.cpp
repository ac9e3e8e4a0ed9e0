/*
 * Builds a reply frame in one pass, taking the CRC over the unescaped payload and escaping only
 * while copying.
 */
#include "device/virtual/TabletFrameWriter.h"

#include "base/Crc16.h"
#include "device/virtual/TabletFrameReader.h"

namespace {

void PutEscaped(std::uint8_t byte, std::uint8_t* out, std::uint16_t& at) {
    // A payload byte 0x04 goes out as 10 04.
    if (byte == kTabletSoh || byte == kTabletEot || byte == kTabletDle) out[at++] = kTabletDle;
    out[at++] = byte;
}

}  // namespace

std::uint16_t EncodeTabletFrame(const std::uint8_t* payload, std::uint16_t length,
                                std::uint8_t* out, std::uint16_t outSize) {
    // PutEscaped() checks no bounds, so the worst case must fit beforehand: a 3-byte payload needs
    // 12 bytes of room even if nothing gets escaped.
    if (length == 0 || length > kTabletFrameCapacity || outSize < TabletFrameSize(length)) {
        return 0;
    }
    const std::uint16_t crc = Crc16(payload, length);
    std::uint16_t at = 0;
    out[at++] = kTabletSoh;
    for (std::uint16_t i = 0; i < length; ++i) PutEscaped(payload[i], out, at);
    PutEscaped(static_cast<std::uint8_t>(crc & 0xFF), out, at);
    PutEscaped(static_cast<std::uint8_t>(crc >> 8), out, at);
    out[at++] = kTabletEot;
    return at;
}
