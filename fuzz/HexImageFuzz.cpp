// Arbitrary text cut into lines as the image library hands them out: every PROGRAM_FLASH frame
// of it is composed (each frame fits its buffer, its CRC holds, and its payload is the code
// followed by the records of the lines it took, whole and in order), and the flash image is
// built from it (no access outside the 5 MiB image).

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzLines.h"
#include "image/HexRecord.h"
#include "tests/mock/ScriptedHidBus.h"
#include "tests/protocol/BootEngineTestPeer.h"

namespace {

// The payload of a composed frame with its escapes undone and its CRC checked and removed;
// empty when the frame is malformed.
Bytes FramePayload(const Bytes& frame) {
    if (frame.size() < 2 || frame.front() != SOH || frame.back() != EOT) return {};
    Bytes plain;
    for (std::size_t i = 1; i + 1 < frame.size(); ++i) {
        if (frame[i] == DLE && ++i + 1 == frame.size()) return {};
        plain.push_back(frame[i]);
    }
    if (plain.size() < 3) return {};
    const std::size_t length = plain.size() - 2;
    const std::uint16_t crc = Crc16(plain.data(), static_cast<std::uint32_t>(length));
    if (plain[length] != (crc & 0xFF) || plain[length + 1] != (crc >> 8)) return {};
    plain.resize(length);
    return plain;
}

// The PROGRAM_FLASH code and the records of lines [first, last) back to back.
Bytes ExpectedPayload(const std::vector<std::string>& lines, std::size_t first, std::size_t last) {
    Bytes payload{PROGRAM_FLASH};
    std::uint8_t record[kRecordBufferSize];
    for (std::size_t i = first; i < last; ++i) {
        const int count =
            lines[i].size() < kLineBufferSize ? MeasureHexRecord(lines[i].c_str()) : kNoRecord;
        if (count == kNoRecord) std::abort();  // a line that is no record was taken
        DecodeHexRecord(lines[i].c_str(), count, record);
        payload.insert(payload.end(), record, record + count);
    }
    return payload;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FakeClock clock;
    static ScriptedHidBus platform{clock};
    static CBootEngine engine{platform, clock};
    CBootEngineTestPeer peer{engine};

    const std::vector<std::string> lines = CutLines(data, size);
    peer.SetLines(lines);
    peer.SetFirstBatch(true);
    std::size_t sent = 0;  // lines taken by the frames so far
    while (engine.QueueCommand(PROGRAM_FLASH, 3, 5000)) {
        if (peer.FrameLen() > kFrameBufferSize) std::abort();
        const std::size_t taken = peer.HexSource().Cursor();
        if (taken <= sent || taken > lines.size()) std::abort();  // every frame takes a line
        const Bytes payload = FramePayload(peer.Frame());
        if (payload.size() > kMaxPayloadLength) std::abort();
        if (payload != ExpectedPayload(lines, sent, taken)) std::abort();
        sent = taken;
        peer.SetFirstBatch(false);
    }
    peer.SetFirstBatch(true);

    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint16_t crc = 0;
    engine.GetImageInfo(start, length, crc);
    if (length != 0 && (start < kFlashImageBase || length > kFlashImageSize ||
                        start - kFlashImageBase > kFlashImageSize - length)) {
        std::abort();
    }
    return 0;
}
