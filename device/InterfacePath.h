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
// The device node inside a path, for the user: everything before a '?' (the Linux layer's
// form), or the whole path.
[[nodiscard]] std::string PathNode(const std::string& path);
