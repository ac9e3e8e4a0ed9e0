/*
 * Turns a command's name or number into its code, and a code into its name, through one table; a
 * command outside it is refused when parsed and named "?".
 */
#include "UsbTabletStall.h"

#include <cstdlib>
#include <iterator>

#include "device/virtual/VirtualTablet.h"

namespace {

struct CCommandName {
    std::uint8_t code;
    const char* name;
};

// The commands a boot loader answers (RUN_APPLICATION restarts it instead).
constexpr CCommandName kAnswered[] = {
    {kTabletReadBootInfo, "READ_BOOT_INFO"},
    {kTabletEraseFlash, "ERASE_FLASH"},
    {kTabletProgramFlash, "PROGRAM_FLASH"},
    {kTabletReadCrc, "READ_CRC"},
};

}  // namespace

bool ParseUsbTabletStall(const std::string& name, std::uint8_t& command) {
    for (const CCommandName& known : kAnswered) {
        if (name == known.name) {
            command = known.code;
            return true;
        }
    }
    char* end = nullptr;
    const unsigned long code = std::strtoul(name.c_str(), &end, 0);
    // An empty name needs its own test, since strtoul then stops at the terminator and the end
    // check alone would pass it.
    if (name.empty() || *end != '\0') return false;
    for (const CCommandName& known : kAnswered) {
        // Compared before narrowing: 256 plus a listed code matches nothing, though its low byte
        // would.
        if (code == known.code) {
            command = known.code;
            return true;
        }
    }
    return false;
}

const char* UsbTabletCommandName(std::uint8_t command) {
    for (const CCommandName& known : kAnswered) {
        if (command == known.code) return known.name;
    }
    return "?";
}
