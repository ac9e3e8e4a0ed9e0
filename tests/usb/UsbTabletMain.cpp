// mendrix-usb-tablet: the tablet model on a real USB bus through gadgetfs, for the USB test rig.
//   mendrix-usb-tablet [--gadget=DIR | --vhci-port=N] [--vendor=ID] [--product=ID]
//                      [--stall-after=COMMAND] [OPTIONS]
// --vhci-port=N plugs the tablet into port N (from 0) of vhci_hcd instead, through USB/IP: the
// way to a second tablet, as gadgetfs serves one device only. --stall-after=COMMAND (say
// READ_BOOT_INFO): once the boot loader has answered COMMAND, the tablet takes no output report
// again, so every write of the host waits in the kernel for its USB transfer time-out.
// OPTIONS are the virtual tablet's (`Mendrix --help`); usb_timing is the real bus's own here.
// Runs until SIGTERM or SIGINT, then leaves the bus and writes the state file (state=FILE).

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "GadgetTablet.h"
#include "UsbIpTablet.h"
#include "UsbTabletStall.h"

#if !defined(MENDRIX_VENDOR_ID) || !defined(MENDRIX_BOOT_PRODUCT_ID)
#error "MENDRIX_VENDOR_ID and MENDRIX_BOOT_PRODUCT_ID come from cmake/DeviceIds.cmake"
#endif

namespace {

std::atomic<bool> g_stop{false};

void OnStop(int) {
    g_stop = true;
}
void OnWake(int) {}

bool ParseId(const char* text, std::uint16_t& id) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 0);
    if (end == text || *end != '\0' || value > 0xFFFF) return false;
    id = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string gadgetDir = "/dev/gadget";
    // The identity of the virtual tablet: the build's vendor ID and boot-loader product ID.
    CUsbTabletIdentity identity{MENDRIX_VENDOR_ID, MENDRIX_BOOT_PRODUCT_ID};
    std::string optionText;
    long vhciPort = -1;
    std::uint8_t stallAfter = kUsbTabletNoStall;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        bool ok = true;
        if (arg.rfind("--gadget=", 0) == 0) {
            gadgetDir = arg.substr(9);
        } else if (arg.rfind("--vhci-port=", 0) == 0) {
            char* end = nullptr;
            vhciPort = std::strtol(argv[i] + 12, &end, 10);
            ok = end != argv[i] + 12 && *end == '\0' && vhciPort >= 0 && vhciPort < 15;
        } else if (arg.rfind("--stall-after=", 0) == 0) {
            ok = ParseUsbTabletStall(arg.substr(14), stallAfter);
        } else if (arg.rfind("--vendor=", 0) == 0) {
            ok = ParseId(argv[i] + 9, identity.vendorId);
        } else if (arg.rfind("--product=", 0) == 0) {
            ok = ParseId(argv[i] + 10, identity.productId);
        } else if (optionText.empty() && arg.rfind("--", 0) != 0) {
            optionText = arg;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr,
                         "usage: %s [--gadget=DIR | --vhci-port=N] [--vendor=ID] [--product=ID] "
                         "[--stall-after=READ_BOOT_INFO|ERASE_FLASH|PROGRAM_FLASH|READ_CRC] "
                         "[OPTIONS]\n%s",
                         argv[0], VirtualTabletOptionsHelp());
            return 2;
        }
    }
    CVirtualTabletOptions options;
    if (const CError parsed = ParseVirtualTabletOptions(optionText, options); parsed.Failed()) {
        std::fprintf(stderr, "mendrix-usb-tablet: %s\n", parsed.Text().c_str());
        return 2;
    }

    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // Ends the data thread's blocking endpoint I/O (no SA_RESTART).
    action.sa_handler = OnWake;
    ::sigaction(SIGUSR1, &action, nullptr);

    const auto serve = [&](auto& tablet) {
        tablet.StallAfter(stallAfter);
        std::string error;
        if (!tablet.LoadState(error) || !tablet.Run(g_stop, error)) {
            std::fprintf(stderr, "mendrix-usb-tablet: %s\n", error.c_str());
            return false;
        }
        // The rig checks that no boot-loader frame ever reached the application firmware.
        std::printf("mendrix-usb-tablet: boot-loader frames that reached the application: %u\n",
                    static_cast<unsigned>(tablet.ApplicationFrames()));
        return true;
    };
    if (vhciPort >= 0) {
        CUsbIpTablet tablet(options, identity, static_cast<unsigned>(vhciPort));
        if (!serve(tablet)) return 1;
    } else {
        CGadgetTablet tablet(options, identity, gadgetDir);
        if (!serve(tablet)) return 1;
    }
    return 0;
}
