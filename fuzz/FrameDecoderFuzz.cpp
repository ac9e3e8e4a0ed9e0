// Feeds arbitrary report bytes to the engine's frame decoder, 64 bytes at a time as the worker
// does, and checks the decoder's bounds after every chunk. Two SOH bytes first put the decoder
// back at the front of a frame (the first may be taken as an escaped byte), so that an input
// decodes the same whatever the inputs before it left behind.

#include <cstdint>
#include <cstdlib>

#include "tests/mock/ScriptedHidBus.h"
#include "tests/protocol/BootEngineTestPeer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FakeClock clock;
    static ScriptedHidBus platform{clock};
    static CHidDevice device{platform};
    static CBootEngine engine{device, clock};
    CBootEngineTestPeer peer{engine};
    peer.DecodeBytes(Bytes{SOH, SOH});

    for (std::size_t offset = 0; offset < size; offset += kHidReportDataSize) {
        const std::size_t count = std::min(kHidReportDataSize, size - offset);
        peer.DecodeBytes(Bytes(data + offset, data + offset + count));
        if (peer.ReplyLen() > kReplyLimit) std::abort();
        if (peer.FrameComplete()) {
            // A completed frame holds at least the code and the two CRC bytes, and its CRC holds.
            const Bytes reply = peer.Reply();
            if (reply.size() < 3) std::abort();
            const std::uint16_t crc =
                Crc16(reply.data(), static_cast<std::uint32_t>(reply.size() - 2));
            if ((crc & 0xFF) != reply[reply.size() - 2] || (crc >> 8) != reply[reply.size() - 1]) {
                std::abort();
            }
            peer.ClearFrameComplete();
        }
    }
    return 0;
}
