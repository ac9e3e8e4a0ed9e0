#pragma once
// What a Windows HID device path says about its interface. Windows writes the USB identity into
// the path as "VID_xxxx&PID_xxxx" (hex, either case) and the interface number of a composite
// device's interfaces as "MI_" followed by two digits; the one interface of a single-interface
// device is named by its identity alone, with no "MI_" anywhere: interface 0.

#include <cstdint>
#include <string>

#include "device/HidPlatform.h"

// The vendor and product ID named in the path; false when it names none.
[[nodiscard]] bool ParsePathIds(const std::string& path, std::uint16_t& vendorId,
                                std::uint16_t& productId);
// The interface number named in the path: "MI_0" followed by the number in decimal, anywhere but
// at its very start; 0 for a single-interface device's path (an identity, no "MI_"); -1 when it
// names none.
[[nodiscard]] std::int32_t PathInterfaceNumber(const std::string& path);
// The record of the interface at `path` as far as the path tells: the path itself is the node;
// no USB port.
[[nodiscard]] HidInterfaceInfo InterfaceOfWindowsPath(const std::string& path);
