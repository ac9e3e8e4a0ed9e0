// Arbitrary text cut into lines through the whole-image check. An image it passes must be one
// that the reader, the engine and the flash image take whole (ImageCheckInvariants.h); a fault
// it reports must name a line of the image. ASan watches every read of the check itself.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/ImageCheckInvariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FakeClock clock;
    static ScriptedHidBus platform{clock};
    static CBootEngine engine{platform, clock};

    if (const char* broken = image_check_fuzz::BrokenPromise(data, size, engine)) {
        std::fprintf(stderr, "fuzz_image_check: %s\n", broken);
        std::abort();
    }
    return 0;
}
