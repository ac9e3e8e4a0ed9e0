#pragma once
// What a hidraw node's sysfs device path tells about it, and the interface path the Linux
// layer hands to CHidDevice.
//
// Interface path form: the node, then after '?' the known parts joined by '&':
//   /dev/hidraw3?usb=1-2:1.2&vid_1209&pid_0007&mi_02
// usb= names the USB interface (bus-port:configuration.interface), vid_/pid_ the IDs in four
// lower-case hex digits, mi_0 followed by the interface number in decimal (the form the
// interface rule of CHidDevice reads). A hidraw node that is no USB interface (Bluetooth, I2C,
// uhid) gets no usb= and no mi_ part; one whose IDs are unknown gets the bare node path.
// The node path is everything before the '?' that follows its last '/'.

#include <cstdint>
#include <string>
#include <string_view>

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

[[nodiscard]] std::string FormatInterfacePath(const std::string& node,
                                              const HidrawIdentity& identity);

// The USB port in an interface path: its usb= part up to the ':' ("1-2.3" of
// "usb=1-2.3:1.0"); empty when it has none.
[[nodiscard]] std::string UsbPortOfInterfacePath(const std::string& path);

// The node path inside an interface path (the whole text when it has no '?' part).
[[nodiscard]] std::string NodeOfInterfacePath(const std::string& path);

// True for "hidraw" followed by one or more decimal digits and nothing else; *number (if
// given) receives the digits' value.
[[nodiscard]] bool IsHidrawName(std::string_view name, std::uint32_t* number = nullptr);
