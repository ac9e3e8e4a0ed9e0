#include "device/windows/WinInterfacePath.h"

#include <cctype>

namespace {

// Interface paths are compared without regard to case, in upper case.
std::string UpperCased(const std::string& text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Four hex digits at `at`; false when there are fewer.
bool ReadHex16(const std::string& text, std::size_t at, std::uint16_t& value) {
    if (at + 4 > text.size()) return false;
    unsigned v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);  // upper case already
        if (!std::isxdigit(c)) return false;
        v = v * 16 + static_cast<unsigned>(std::isdigit(c) ? c - '0' : c - 'A' + 10);
    }
    value = static_cast<std::uint16_t>(v);
    return true;
}

// Windows writes the interface number ("&MI_xx") into the path of a composite device's
// interfaces only; the one interface of a single-interface device is named by its USB identity
// alone. Such a path (an identity, no "MI_" anywhere) is interface 0.
bool NamesOnlyInterfaceOfDevice(const std::string& upper) {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    return upper.find("MI_") == std::string::npos && ParsePathIds(upper, vendorId, productId);
}

}  // namespace

bool ParsePathIds(const std::string& path, std::uint16_t& vendorId, std::uint16_t& productId) {
    const std::string upper = UpperCased(path);
    const std::size_t vid = upper.find("VID_");
    if (vid == std::string::npos) return false;
    const std::size_t pid = upper.find("PID_", vid);
    return pid != std::string::npos && ReadHex16(upper, vid + 4, vendorId) &&
           ReadHex16(upper, pid + 4, productId);
}

std::int32_t PathInterfaceNumber(const std::string& path) {
    const std::string upper = UpperCased(path);
    if (NamesOnlyInterfaceOfDevice(upper)) return 0;
    const std::size_t mi = upper.find("MI_0");
    if (mi == std::string::npos || mi == 0) return -1;
    std::int32_t number = 0;
    std::size_t at = mi + 4;
    if (at >= upper.size() || !std::isdigit(static_cast<unsigned char>(upper[at]))) return -1;
    for (;
         at < upper.size() && std::isdigit(static_cast<unsigned char>(upper[at])) && number < 1000;
         ++at) {
        number = number * 10 + (upper[at] - '0');
    }
    return number;
}

HidInterfaceInfo InterfaceOfWindowsPath(const std::string& path) {
    HidInterfaceInfo info;
    info.node = path;
    info.hasIds = ParsePathIds(path, info.vendorId, info.productId);
    info.interfaceNumber = PathInterfaceNumber(path);
    return info;
}
