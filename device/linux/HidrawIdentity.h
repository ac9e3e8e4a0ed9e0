#pragma once
// What a hidraw node's sysfs device path tells about it, and the record of the interface the
// Linux layer lists for it.

#include <cstdint>
#include <string>
#include <string_view>

#include "device/HidPlatform.h"

struct HidrawIdentity {
    bool hasIds = false;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint32_t bus = 0;     // BUS_USB (3), BUS_BLUETOOTH (5), ...
    std::string usbInterface;  // e.g. "1-2:1.2"; empty when not a USB interface
    std::int32_t interfaceNumber = -1;
};

// From a device path below /sys, e.g.
// "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.2/0003:1209:0007.0004/hidraw/hidraw3".
[[nodiscard]] HidrawIdentity ParseHidrawDevPath(std::string_view devPath);

// The interface record of the hidraw node `node`: its identity, its interface number (a HID
// device on another bus than USB, such as Bluetooth, has one interface: 0), and its USB port,
// the USB interface's name up to the ':' ("1-2.3" of "1-2.3:1.0"), empty when it is no USB
// interface.
[[nodiscard]] HidInterfaceInfo HidrawInterfaceInfo(const std::string& node,
                                                   const HidrawIdentity& identity);

// True for "hidraw" followed by one or more decimal digits and nothing else; *number (if
// given) receives the digits' value.
[[nodiscard]] bool IsHidrawName(std::string_view name, std::uint32_t* number = nullptr);
