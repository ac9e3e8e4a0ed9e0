/*
 * Builds the descriptor bytes that present the tablet to a USB host, as plain byte vectors without
 * any I/O. UsbTabletInterfaceCount and UsbTabletEndpoints decide the shape of a mode;
 * Configuration turns that shape into descriptors, so counts, addresses and lengths follow from
 * those two functions. The Gadget functions wrap the same descriptors in the tagged layouts of
 * gadgetfs, while the others give what a control request returns. Apart from the constant report
 * descriptor there is no shared state, so calls may come in any order.
 */
#include "UsbDescriptors.h"

#include <cstring>

namespace {

constexpr std::uint8_t kDeviceDescriptorType = 1;
constexpr std::uint8_t kConfigDescriptorType = 2;
constexpr std::uint8_t kStringDescriptorType = 3;
constexpr std::uint8_t kInterfaceDescriptorType = 4;
constexpr std::uint8_t kEndpointDescriptorType = 5;
constexpr std::uint8_t kHidDescriptorType = 0x21;
constexpr std::uint8_t kReportDescriptorType = 0x22;
constexpr std::uint8_t kHidClass = 3;
constexpr std::uint8_t kInterruptTransfer = 3;
constexpr std::uint8_t kReportBytes = 64;
// Interrupt polling interval: 1 frame at full speed, 2^(4-1) micro-frames (1 ms) at high speed.
constexpr std::uint8_t kFullSpeedInterval = 1;
// At high speed the interval is an exponent: 4 means 2^3 = 8 micro-frames of 125 us.
constexpr std::uint8_t kHighSpeedInterval = 4;

// USB descriptors hold 16-bit fields low byte first: 64 becomes 40 00.
void Put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// The leading 7 is the descriptor's own length: four bytes here, two for the packet size and one
// for the interval.
void PutEndpoint(std::vector<std::uint8_t>& out, std::uint8_t address, std::uint8_t interval) {
    out.insert(out.end(), {7, kEndpointDescriptorType, address, kInterruptTransfer});
    Put16(out, kReportBytes);
    out.push_back(interval);
}

// The total length is known once the interfaces are in place, so bytes 2 and 3 start as 0 and are
// filled in at the end. Application mode gives 9 + 3 * (9 + 9) + 4 * 7 = 91 bytes, boot-loader
// mode 9 + 18 + 2 * 7 = 41.
std::vector<std::uint8_t> Configuration(EUsbTabletMode mode, std::uint8_t interval) {
    const std::uint32_t interfaces = UsbTabletInterfaceCount(mode);
    const std::vector<CUsbTabletEndpoint> endpoints = UsbTabletEndpoints(mode);
    std::vector<std::uint8_t> out = {
        9, kConfigDescriptorType, 0, 0, static_cast<std::uint8_t>(interfaces), 1, 0, 0x80, 50};
    for (std::uint32_t i = 0; i < interfaces; ++i) {
        std::uint8_t count = 0;
        // The interface descriptor announces its endpoint count, which must match the endpoint
        // descriptors that follow it; both loops filter the same list.
        for (const CUsbTabletEndpoint& e : endpoints) count += e.interfaceNumber == i ? 1 : 0;
        out.insert(out.end(), {9, kInterfaceDescriptorType, static_cast<std::uint8_t>(i), 0, count,
                               kHidClass, 0, 0, 0});
        // The HID descriptor belongs between the interface descriptor and its endpoints, where a
        // host's HID driver looks for it.
        const std::vector<std::uint8_t> hid = HidClassDescriptor();
        out.insert(out.end(), hid.begin(), hid.end());
        for (const CUsbTabletEndpoint& e : endpoints) {
            if (e.interfaceNumber == i) PutEndpoint(out, e.address, interval);
        }
    }
    out[2] = static_cast<std::uint8_t>(out.size() & 0xFF);
    out[3] = static_cast<std::uint8_t>(out.size() >> 8);
    return out;
}

}  // namespace

std::uint32_t UsbTabletInterfaceCount(EUsbTabletMode mode) {
    return mode == EUsbTabletMode::Application ? 3 : 1;
}

// The order matters to callers that open endpoints by position: interface 0's IN endpoint comes
// first, its OUT endpoint second, in both modes.
std::vector<CUsbTabletEndpoint> UsbTabletEndpoints(EUsbTabletMode mode) {
    std::vector<CUsbTabletEndpoint> endpoints = {{0, 0x81}, {0, 0x02}};
    if (mode == EUsbTabletMode::Application) {
        endpoints.push_back({1, 0x83});
        endpoints.push_back({2, 0x84});
    }
    return endpoints;
}

std::vector<std::uint8_t> UsbDeviceDescriptor(EUsbTabletMode mode,
                                              const CUsbTabletIdentity& identity) {
    // USB 2.0, class per interface, 64-byte control endpoint; the release number tells the two
    // modes apart in lsusb and the kernel log.
    std::vector<std::uint8_t> out = {18, kDeviceDescriptorType, 0x00, 0x02, 0, 0, 0, 64};
    Put16(out, identity.vendorId);
    Put16(out, identity.productId);
    Put16(out, mode == EUsbTabletMode::Application ? 0x0100 : 0x0001);
    // Manufacturer string 1, product string 2, no serial number, one configuration. The two
    // indexes must stay in step with UsbStringDescriptor.
    out.insert(out.end(), {1, 2, 0, 1});
    return out;
}

std::vector<std::uint8_t> UsbConfigurationDescriptor(EUsbTabletMode mode, bool highSpeed) {
    return Configuration(mode, highSpeed ? kHighSpeedInterval : kFullSpeedInterval);
}

std::vector<std::uint8_t> GadgetDeviceConfig(EUsbTabletMode mode,
                                             const CUsbTabletIdentity& identity) {
    std::vector<std::uint8_t> out = {0, 0, 0, 0};
    const std::vector<std::uint8_t> fullSpeed = UsbConfigurationDescriptor(mode, false);
    const std::vector<std::uint8_t> highSpeed = UsbConfigurationDescriptor(mode, true);
    const std::vector<std::uint8_t> device = UsbDeviceDescriptor(mode, identity);
    out.insert(out.end(), fullSpeed.begin(), fullSpeed.end());
    out.insert(out.end(), highSpeed.begin(), highSpeed.end());
    out.insert(out.end(), device.begin(), device.end());
    return out;
}

// The tag is four bytes, low byte first. Both speeds carry the same address and packet size and
// differ in the interval alone.
std::vector<std::uint8_t> GadgetEndpointConfig(std::uint8_t address) {
    std::vector<std::uint8_t> out = {1, 0, 0, 0};
    PutEndpoint(out, address, kFullSpeedInterval);
    PutEndpoint(out, address, kHighSpeedInterval);
    return out;
}

// The function-local static lives until the program ends, so the returned reference stays valid.
const std::vector<std::uint8_t>& HidReportDescriptor() {
    // Vendor page, one application collection: 64 input bytes and 64 output bytes, no IDs.
    static const std::vector<std::uint8_t> descriptor = {
        0x06, 0x00,         0xFF,        // usage page (vendor 0xFF00)
        0x09, 0x01,                      // usage 1
        0xA1, 0x01,                      // collection (application)
        0x09, 0x02,                      //   usage 2
        0x15, 0x00,                      //   logical minimum 0
        0x26, 0xFF,         0x00,        //   logical maximum 255
        0x75, 0x08,                      //   report size 8
        0x95, kReportBytes,              //   report count 64
        0x81, 0x02,                      //   input (data, variable, absolute)
        0x09, 0x03,                      //   usage 3
        0x15, 0x00,         0x26, 0xFF,  //   logical minimum 0, maximum 255
        0x00, 0x75,         0x08,        //   report size 8
        0x95, kReportBytes,              //   report count 64
        0x91, 0x02,                      //   output (data, variable, absolute)
        0xC0,                            // end collection
    };
    return descriptor;
}

std::vector<std::uint8_t> HidClassDescriptor() {
    std::vector<std::uint8_t> out = {9, kHidDescriptorType,   0x11, 0x01, 0,
                                     1, kReportDescriptorType};
    // The length is taken from the report descriptor itself, so the two cannot drift apart: its 34
    // bytes are announced as 22 00.
    Put16(out, static_cast<std::uint16_t>(HidReportDescriptor().size()));
    return out;
}

// Any index other than 0, 1 and 2 gives an empty vector, which the control code can turn into a
// stall.
std::vector<std::uint8_t> UsbStringDescriptor(std::uint8_t index, EUsbTabletMode mode) {
    if (index == 0) return {4, kStringDescriptorType, 0x09, 0x04};  // English (US)
    const char* text = nullptr;
    if (index == 1) text = "Mendrix";
    if (index == 2) {
        text =
            mode == EUsbTabletMode::Application ? "Virtual tablet" : "Virtual tablet boot loader";
    }
    if (text == nullptr) return {};
    std::vector<std::uint8_t> out = {0, kStringDescriptorType};
    // The texts are ASCII, so one UTF-16 unit per character is enough. "Virtual tablet" has 14
    // characters and gives 2 + 28 = 30 bytes; the one-byte length field limits a text to 126
    // characters.
    for (const char* c = text; *c != '\0'; ++c) Put16(out, static_cast<std::uint8_t>(*c));
    out[0] = static_cast<std::uint8_t>(out.size());
    return out;
}
