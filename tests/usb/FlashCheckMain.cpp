// mendrix-usb-flash-check CONFIG STATE: whether the USB tablet's state file holds exactly the
// flash that the image of the tablet model named by CONFIG leaves (every byte of program flash,
// erased bytes included), with a firmware that may start. Runs beside Mendrix in the guest of
// the USB test rig, with the same libTolvane.so. Exit status 0: it does; 1: it does not (the
// first differing address is named); 2: a file could not be read.

#include <cstdio>
#include <string>

#include "app/ImageFlash.h"
#include "device/virtual/TabletStateFile.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CONFIG STATE\n", argv[0]);
        return 2;
    }
    const std::vector<std::uint8_t> image = ConfiguredImageFlash(argv[1]);
    if (image.size() != kTabletFlashSize) {
        std::fprintf(stderr, "no whole image for the tablet model of %s\n", argv[1]);
        return 2;
    }
    CTabletState state;
    const CResult<ETabletStateRead> read = ReadTabletStateFile(argv[2], state);
    if (read.Failed() || read.Value() != ETabletStateRead::Loaded) {
        std::fprintf(stderr, "%s: %s\n", argv[2],
                     read.Failed() ? read.Error().Text().c_str() : "missing");
        return 2;
    }
    for (std::uint32_t k = 0; k < kTabletFlashSize; ++k) {
        if (state.flash[k] == image[k]) continue;
        std::fprintf(stderr, "flash differs from the image at 0x%08X: 0x%02X, image 0x%02X\n",
                     kTabletFlashBase + k, state.flash[k], image[k]);
        return 1;
    }
    if (!state.startable || state.mode != EVirtualTabletMode::Application) {
        std::fprintf(stderr, "flash holds the image, but the firmware was not started\n");
        return 1;
    }
    return 0;
}
