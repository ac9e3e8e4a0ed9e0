#pragma once
// What an interface path says about its interface. Every platform writes the USB identity into
// the path as "VID_xxxx&PID_xxxx" (hex, either case) and the interface number of a composite
// device as "MI_0" followed by the number in decimal. A path with an identity and no "MI_" at
// all is the one interface of a single-interface device: interface 0.

#include <cstdint>
#include <string>

// The vendor and product ID named in the path; false when it names none.
[[nodiscard]] bool ParsePathIds(const std::string& path, std::uint16_t& vendorId,
                                std::uint16_t& productId);
// The interface number named in the path (0 for a single-interface device's path), or -1 when
// it names none.
[[nodiscard]] std::int32_t PathInterfaceNumber(const std::string& path);
// Whether a refused interface may be the one searched for: its path names no USB identity, or
// names this one. Without the udev rule every HID node is refused, keyboards and mice included;
// naming those would send the user after the wrong device.
[[nodiscard]] bool PathMayNameDevice(const std::string& path, std::int32_t vendorId,
                                     std::int32_t productId);
// The interface rule of the search: true for a negative number (any interface); for a path with
// "MI_", it holds "MI_0" followed by the number in decimal, anywhere but at its very start; a
// single-interface device's path (an identity, no "MI_") holds interface 0 only.
[[nodiscard]] bool PathHoldsInterface(const std::string& path, std::int32_t interfaceNumber);
// The device node inside a path, for the user: everything before a '?' (the Linux layer's
// form), or the whole path (a Windows device path, "\\?\hid#...", is its own node).
[[nodiscard]] std::string PathNode(const std::string& path);
