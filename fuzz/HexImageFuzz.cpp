// Arbitrary text cut into lines as the image library hands them out: every PROGRAM_FLASH frame
// of it is composed (records must fit the payload and arrive whole and in order), and the flash
// image is built from it (no access outside the 5 MiB image).

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/mock/FakeBootPlatform.h"
#include "tests/protocol/BootEngineTestPeer.h"

namespace {

std::vector<std::string> CutLines(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < size; ++i) {
        line.push_back(static_cast<char>(data[i]));
        if (data[i] == '\n') {
            lines.push_back(line);
            line.clear();
        }
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FakeClock clock;
    static FakeBootPlatform platform{clock};
    static CBootEngine engine{platform, clock};
    CBootEngineTestPeer peer{engine};

    peer.SetLines(CutLines(data, size));
    peer.SetFirstBatch(true);
    int frames = 0;
    while (engine.QueueCommand(PROGRAM_FLASH, 3, 5000)) {
        if (peer.FrameLen() > kFrameBufferSize) std::abort();
        peer.SetFirstBatch(false);
        if (++frames > 100000) std::abort();  // every frame consumes at least one line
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
