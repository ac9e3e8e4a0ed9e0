#pragma once
// Settings of the virtual tablet, given to the program as one text "key=value,key=value"
// (`--simulate=OPTIONS`). Every key and value is checked: a mistyped fault option must never
// turn silently into a healthy tablet.

#include <cstdint>
#include <string>
#include <vector>

#include "base/Error.h"

// Which direction of the bus the drop and corrupt faults hit.
enum class EFaultDirection : std::uint8_t {
    Both,
    In,   // reports from the tablet to the program only
    Out,  // reports from the program to the tablet only
};

constexpr std::uint32_t kVirtualTabletMaxDelayMs = 60000;
constexpr std::uint32_t kVirtualTabletNeverVanish = UINT32_MAX;

struct CVirtualTabletOptions {
    std::uint32_t bootDelayMs = 300;  // off the bus between the two modes
    // After answering the switch request, the firmware stays on the bus this long before it
    // restarts; 0: it leaves at once, without an answer.
    std::uint32_t restartDelayMs = 0;
    std::uint8_t versionMajor = 1;  // READ_BOOT_INFO answer
    std::uint8_t versionMinor = 2;
    std::uint32_t eraseMs = 50;        // ERASE_FLASH takes this long
    std::uint32_t programMs = 0;       // each PROGRAM_FLASH frame takes this long
    bool usbTiming = false;            // one 64-byte report per millisecond each way
    std::uint32_t replyDelayMs = 0;    // every answer leaves this much later
    std::uint32_t lateBootInfoMs = 0;  // the READ_BOOT_INFO answer alone leaves this late
    double drop = 0.0;                 // probability that a report is lost
    double corrupt = 0.0;              // probability that one byte of a report changes
    EFaultDirection faultDirection = EFaultDirection::Both;
    std::uint8_t silent = 0;     // command code never answered; 0: none
    std::uint8_t wrongCode = 0;  // command code answered under another code (+16); 0: none
    std::uint32_t vanishAfter = kVirtualTabletNeverVanish;  // PROGRAM_FLASH frames answered
    bool badCrc = false;                                    // one byte of flash is programmed wrong
    bool neverBoot = false;    // does not come back after the switch request
    bool absent = false;       // no tablet on the bus at all
    bool startInBoot = false;  // on the bus in boot-loader mode from the start
    std::string statePath;     // flash and mode kept here between runs; empty: none
    std::uint64_t seed = 1;    // drop/corrupt dice
};

// Parses "key=value,key=value" (empty text: all defaults) into `options`, starting from the
// defaults. Fails, naming the offending key or value, when anything is wrong; `options` is then
// left at the defaults.
[[nodiscard]] CError ParseVirtualTabletOptions(const std::string& text,
                                               CVirtualTabletOptions& options);

// The most tablets the virtual bus holds (tablets=N).
constexpr std::uint32_t kVirtualBusMaxTablets = 8;

// Parses the options of the whole virtual bus: those above, and "tablets=N" (1 to 8) for N
// tablets, tablet k (from 1) at USB port "1-k". Every option applies to every tablet; "key@k=value"
// applies to tablet k alone, over the value for all. With several tablets, state=FILE keeps
// tablet k in "FILE.k". `tablets` gets one entry per tablet; fails as above (then `tablets` is
// empty).
[[nodiscard]] CError ParseVirtualBusOptions(const std::string& text,
                                            std::vector<CVirtualTabletOptions>& tablets);

// The option list, one line per key, for the program's --help.
const char* VirtualTabletOptionsHelp();
