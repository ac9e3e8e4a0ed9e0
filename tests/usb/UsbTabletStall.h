#pragma once
// The stall of a USB test tablet (--stall-after=COMMAND): once the boot loader has answered
// COMMAND, the tablet stops taking output reports for the rest of its life. The host's writes
// then wait in the kernel until the USB transfer times out (5 s for an interrupt OUT transfer
// through usbhid), as they do with a tablet whose firmware has hung with its endpoint full.

#include <cstdint>
#include <string>

// No stall: every command is answered as the options say.
constexpr std::uint8_t kUsbTabletNoStall = 0;

// The command code of `name`: a boot-loader command's name (READ_BOOT_INFO, ERASE_FLASH,
// PROGRAM_FLASH, READ_CRC) or its number. False when it names none.
[[nodiscard]] bool ParseUsbTabletStall(const std::string& name, std::uint8_t& command);

// The name of a command code, for the tablet's log.
const char* UsbTabletCommandName(std::uint8_t command);
