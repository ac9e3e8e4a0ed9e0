/*
 * Reads a hidraw node's identity out of its sysfs path by text alone, opening no file. The path is
 * split into components that are looked up from the end: node name, HID device name, USB interface
 * name. The small parsers eat a view from the front, and their callers demand that nothing is
 * left, so a component matches whole or counts for nothing. Building the interface record is a
 * separate step, which lets a caller correct the identity in between.
 */
#include "device/linux/HidrawIdentity.h"

#include <vector>

namespace {

constexpr std::uint32_t kBusUsb = 0x03;
constexpr std::string_view kHidrawPrefix = "hidraw";

// Empty components are dropped, so a leading or doubled slash does not shift the positions counted
// from the end. The parts are views into path and live only as long as its text.
std::vector<std::string_view> SplitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Parses 1 to 8 digits of the base; moves text past them.
bool TakeNumber(std::string_view& text, int base, std::uint32_t& value) {
    std::size_t n = 0;
    std::uint32_t v = 0;
    // Eight hex digits just fill 32 bits, so v cannot overflow. A ninth digit stays in text and
    // fails the caller's next check.
    for (; n < text.size() && n < 8; ++n) {
        const char c = text[n];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) break;
        v = v * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    }
    if (n == 0) return false;
    text.remove_prefix(n);
    value = v;
    return true;
}

bool TakeChar(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

// The HID device's name: bus:vendor:product.instance, in hex ("0003:1209:0007.0004").
bool ParseHidDeviceName(std::string_view name, HidrawIdentity& identity) {
    std::uint32_t bus = 0, vid = 0, pid = 0, instance = 0;
    const bool ok = TakeNumber(name, 16, bus) && TakeChar(name, ':') && TakeNumber(name, 16, vid) &&
                    TakeChar(name, ':') && TakeNumber(name, 16, pid) && TakeChar(name, '.') &&
                    TakeNumber(name, 16, instance) && name.empty();
    // TakeNumber lets through up to 32 bits, so the IDs are checked before they are narrowed.
    // Nothing is written to identity until the whole name has passed.
    if (!ok || vid > 0xFFFF || pid > 0xFFFF) return false;
    identity.hasIds = true;
    identity.bus = bus;
    identity.vendorId = static_cast<std::uint16_t>(vid);
    identity.productId = static_cast<std::uint16_t>(pid);
    return true;
}

// A USB interface's name: bus-port[.port...]:configuration.interface ("1-2.4:1.2").
bool ParseUsbInterfaceName(std::string_view name, std::int32_t& interfaceNumber) {
    std::uint32_t value = 0;
    if (!TakeNumber(name, 10, value) || !TakeChar(name, '-') || !TakeNumber(name, 10, value)) {
        return false;
    }
    // For "1-2.4:1.2" this takes ".4" and stops at the ':'; the step below then reads
    // configuration 1 and interface 2.
    while (TakeChar(name, '.')) {
        if (!TakeNumber(name, 10, value)) return false;
    }
    std::uint32_t number = 0;
    const bool ok = TakeChar(name, ':') && TakeNumber(name, 10, value) && TakeChar(name, '.') &&
                    TakeNumber(name, 10, number) && name.empty();
    if (!ok || number > 255) return false;
    interfaceNumber = static_cast<std::int32_t>(number);
    return true;
}

}  // namespace

bool IsHidrawName(std::string_view name, std::uint32_t* number) {
    if (name.size() <= kHidrawPrefix.size() ||
        name.substr(0, kHidrawPrefix.size()) != kHidrawPrefix) {
        return false;
    }
    name.remove_prefix(kHidrawPrefix.size());
    std::uint32_t value = 0;
    if (name.size() > 8 || !TakeNumber(name, 10, value) || !name.empty()) return false;
    if (number != nullptr) *number = value;
    return true;
}

HidrawIdentity ParseHidrawDevPath(std::string_view devPath) {
    HidrawIdentity identity;
    const std::vector<std::string_view> parts = SplitPath(devPath);
    const std::size_t n = parts.size();
    // .../<HID device>/hidraw/hidrawN
    if (n < 3 || parts[n - 2] != kHidrawPrefix || !IsHidrawName(parts[n - 1])) return identity;
    if (!ParseHidDeviceName(parts[n - 3], identity)) return identity;
    std::int32_t interfaceNumber = -1;
    // Testing n first keeps the unsigned n - 4 from wrapping. If the parent is no USB interface,
    // the IDs stay and usbInterface remains empty.
    if (identity.bus == kBusUsb && n >= 4 && ParseUsbInterfaceName(parts[n - 4], interfaceNumber)) {
        identity.usbInterface = std::string(parts[n - 4]);
        identity.interfaceNumber = interfaceNumber;
    }
    return identity;
}

HidInterfaceInfo HidrawInterfaceInfo(const std::string& node, const HidrawIdentity& identity) {
    HidInterfaceInfo info;
    info.node = node;
    info.hasIds = identity.hasIds;
    info.vendorId = identity.vendorId;
    info.productId = identity.productId;
    if (!identity.usbInterface.empty()) {
        info.usbPort = identity.usbInterface.substr(0, identity.usbInterface.find(':'));
        info.interfaceNumber = identity.interfaceNumber;
    }
    // Only a node with IDs gets 0 here; an unidentified one keeps the record's default number.
    if (info.interfaceNumber < 0 && info.hasIds) info.interfaceNumber = 0;
    return info;
}
