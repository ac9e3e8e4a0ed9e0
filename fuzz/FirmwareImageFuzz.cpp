// Arbitrary text read as a firmware image, as the library's lines and as a file's text. A damaged
// image must name a line of it and keep nothing to send; a whole one must be the records of its
// lines, sent whole and in order, with the range and CRC of an independent layout
// (FirmwareImageInvariants.h). ASan watches every read of the reader itself.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/FirmwareImageInvariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FakeClock clock;
    static ScriptedHidBus platform{clock};
    static CHidDevice device{platform};
    static CBootEngine engine{device, clock};

    if (const char* broken = firmware_image_fuzz::BrokenPromise(data, size, engine)) {
        std::fprintf(stderr, "fuzz_firmware_image: %s\n", broken);
        std::abort();
    }
    return 0;
}
