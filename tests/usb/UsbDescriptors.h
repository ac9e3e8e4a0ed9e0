#pragma once
// The USB descriptors of the USB tablet, as a device answers them and in the byte layouts that
// gadgetfs takes: the tablet in
// application mode (HID interfaces 0, 1 and 2) and in boot-loader mode (interface 0 only). Every
// interface carries 64-byte input and output reports without report IDs; interface 0 has an
// interrupt OUT endpoint for the boot-loader frames, the others only an interrupt IN endpoint.

#include <cstdint>
#include <vector>

enum class EUsbTabletMode : std::uint8_t { Application, BootLoader };

struct CUsbTabletIdentity {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

// One interrupt endpoint of an interface, as gadgetfs enables it.
struct CUsbTabletEndpoint {
    std::uint8_t interfaceNumber = 0;
    std::uint8_t address = 0;  // bit 7 set: IN
};

std::uint32_t UsbTabletInterfaceCount(EUsbTabletMode mode);
std::vector<CUsbTabletEndpoint> UsbTabletEndpoints(EUsbTabletMode mode);

// The device descriptor, and the configuration descriptor with its interfaces and endpoints at
// full or high speed, as GET_DESCRIPTOR answers them.
std::vector<std::uint8_t> UsbDeviceDescriptor(EUsbTabletMode mode,
                                              const CUsbTabletIdentity& identity);
std::vector<std::uint8_t> UsbConfigurationDescriptor(EUsbTabletMode mode, bool highSpeed);

// What a gadgetfs controller file takes: tag 0, full-speed and high-speed configuration, device.
std::vector<std::uint8_t> GadgetDeviceConfig(EUsbTabletMode mode,
                                             const CUsbTabletIdentity& identity);
// What a gadgetfs endpoint file takes: tag 1, full-speed and high-speed endpoint descriptor.
std::vector<std::uint8_t> GadgetEndpointConfig(std::uint8_t address);

// The HID report descriptor of every interface, and the HID class descriptor that names it.
const std::vector<std::uint8_t>& HidReportDescriptor();
std::vector<std::uint8_t> HidClassDescriptor();

// String descriptor `index` (0: the language list), or empty when the tablet has none.
std::vector<std::uint8_t> UsbStringDescriptor(std::uint8_t index, EUsbTabletMode mode);
