#pragma once
// What an interface path says about its interface. Every platform writes the USB identity into
// the path as "VID_xxxx&PID_xxxx" (hex, either case) and the interface number of a composite
// device as "MI_0" followed by the number in decimal.

#include <cstdint>
#include <string>

// The vendor and product ID named in the path; false when it names none.
[[nodiscard]] bool ParsePathIds(const std::string& path, std::uint16_t& vendorId,
                                std::uint16_t& productId);
// The interface number named in the path, or -1 when it names none.
[[nodiscard]] std::int32_t PathInterfaceNumber(const std::string& path);
// Whether a refused interface may be the one searched for: its path names no USB identity, or
// names this one. Without the udev rule every HID node is refused, keyboards and mice included;
// naming those would send the user after the wrong device.
[[nodiscard]] bool PathMayNameDevice(const std::string& path, std::int32_t vendorId,
                                     std::int32_t productId);
// The interface rule of the search: true for a negative number (any interface); otherwise the
// path holds "MI_0" followed by the number in decimal, anywhere but at its very start.
[[nodiscard]] bool PathHoldsInterface(const std::string& path, std::int32_t interfaceNumber);
// The device node inside a path, for the user: everything before a '?' (the Linux layer's
// form), or the whole path.
[[nodiscard]] std::string PathNode(const std::string& path);
