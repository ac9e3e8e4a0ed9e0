#pragma once
// The virtual tablet's state file (`--simulate=state=FILE`): what the tablet keeps while it is
// unplugged, so that a later run of the program finds it as an earlier run left it.
//
// Layout, version 1 (all numbers little-endian), 16 + 5242880 bytes in all:
//   offset  size  field
//        0     8  magic "MXTABLET" (ASCII, no terminator)
//        8     2  format version: 1
//       10     1  mode the tablet comes up in: 1 application, 2 boot loader
//       11     1  application firmware startable: 0 no (erased or half written), 1 yes
//       12     4  flash length: 0x00500000
//       16     -  the program flash, byte k holding address 0x1D000000 + k (0x9D000000 + k)
// Any other size, magic, version, mode, flag or flash length makes the file damaged.
//
// A file is written beside itself as FILE.tmp and renamed over FILE, so that a write cut short
// leaves either the old file or the new one, never half of one. FILE.tmp is always made new
// (a stale one is removed first) and never written through a symbolic link; FILE is read only
// when it is a regular file, not a link.

#include <cstdint>
#include <string>
#include <vector>

#include "base/Error.h"
#include "device/virtual/TabletFlash.h"
#include "device/virtual/VirtualTabletMode.h"

constexpr char kTabletStateMagic[] = "MXTABLET";
constexpr std::uint32_t kTabletStateMagicSize = 8;
constexpr std::uint16_t kTabletStateVersion = 1;
constexpr std::uint32_t kTabletStateHeaderSize = 16;
constexpr std::uint32_t kTabletStateFileSize = kTabletStateHeaderSize + kTabletFlashSize;
static_assert(sizeof kTabletStateMagic == kTabletStateMagicSize + 1);

struct CTabletState {
    EVirtualTabletMode mode = EVirtualTabletMode::Application;  // Application or BootLoader
    bool startable = true;            // the boot loader may start the application firmware
    std::vector<std::uint8_t> flash;  // kTabletFlashSize bytes, byte k at 0x1D000000 + k
};

enum class ETabletStateRead : std::uint8_t {
    Loaded,   // `state` holds the file
    Missing,  // no such file: a fresh tablet
};

// Reads the state file at `path` into `state`: Loaded (only then is `state` changed) or Missing.
// A damaged file fails, the error naming the file and what is wrong with it.
[[nodiscard]] CResult<ETabletStateRead> ReadTabletStateFile(const std::string& path,
                                                            CTabletState& state);

// Writes `state` to `path` through a temporary file in the same folder. Fails, naming the file,
// when it cannot be written (the old file, if any, is then left as it was).
[[nodiscard]] CError WriteTabletStateFile(const std::string& path, const CTabletState& state);
