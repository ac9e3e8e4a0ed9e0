#pragma once
// Where the virtual tablet is on the bus: shared by the bus model and its state file.

#include <cstdint>

enum class EVirtualTabletMode : std::uint8_t {
    Off,          // not on the bus (between modes, gone for good, or absent)
    Application,  // interfaces 0, 1, 2
    BootLoader,   // interface 0, boot-loader protocol
};
