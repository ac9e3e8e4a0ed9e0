#pragma once
// The state file of a USB test tablet (gadgetfs or USB/IP): read when the tablet program starts,
// written when it ends, in the virtual tablet's format (device/virtual/TabletStateFile.h), so
// that Mendrix, the flash check and a later run agree on what the tablet holds.

#include <string>

#include "device/virtual/VirtualTablet.h"
#include "device/virtual/VirtualTabletOptions.h"

// Where the tablet comes up: on the bus running its firmware, in its boot loader, or not at all.
enum class EUsbTabletStart { Off, Application, BootLoader };

// Restores `tablet` from options.statePath when that file exists; the place it starts in: the
// saved mode, the boot loader with start_in_boot, nowhere with absent. False with `error` when
// the file is damaged.
[[nodiscard]] bool LoadUsbTabletState(const CVirtualTabletOptions& options, CVirtualTablet& tablet,
                                      EUsbTabletStart& start, std::string& error);

// Writes the tablet's flash, whether its firmware may start, and its mode to options.statePath
// (nothing when unset). False with `error` when the file could not be written.
[[nodiscard]] bool SaveUsbTabletState(const CVirtualTabletOptions& options,
                                      const CVirtualTablet& tablet, bool inBootLoader,
                                      std::string& error);
