#include "app/bench/ReadablePort.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

namespace {

// A Windows location path split at its USB root: the controller before it, and the port
// numbers after it, from the root hub down. Nothing for another form.
struct CLocation {
    std::string controller;
    std::vector<std::string> hops;
};

// The digits of "USB(12)" ("12"); nothing when `part` is not of that form.
std::optional<std::string> UsbHop(const std::string& part) {
    if (part.size() < 6 || part.rfind("USB(", 0) != 0 || part.back() != ')') return std::nullopt;
    const std::string digits = part.substr(4, part.size() - 5);
    if (digits.empty() || digits.size() > 3) return std::nullopt;
    for (const char c : digits) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
    }
    return digits;
}

std::optional<CLocation> ParseLocation(const std::string& port) {
    std::string upper = port;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const std::size_t root = upper.find("#USBROOT(");
    if (upper.rfind("PCIROOT(", 0) != 0 || root == std::string::npos) return std::nullopt;
    const std::size_t firstHop = upper.find('#', root + 1);
    if (firstHop == std::string::npos) return std::nullopt;
    CLocation location;
    location.controller = upper.substr(0, root);
    std::size_t at = firstHop + 1;
    while (at <= upper.size()) {
        const std::size_t end = std::min(upper.find('#', at), upper.size());
        const std::optional<std::string> hop = UsbHop(upper.substr(at, end - at));
        if (!hop) return std::nullopt;
        location.hops.push_back(*hop);
        at = end + 1;
    }
    if (location.hops.empty()) return std::nullopt;
    return location;
}

}  // namespace

std::vector<std::string> ReadablePorts(const std::vector<std::string>& ports) {
    // Controllers are numbered from 1 in the order they first appear.
    std::map<std::string, int> controllers;
    std::vector<std::string> names;
    names.reserve(ports.size());
    for (const std::string& port : ports) {
        const std::optional<CLocation> location = ParseLocation(port);
        if (!location) {
            names.push_back(port);
            continue;
        }
        const auto found = controllers.emplace(location->controller, int(controllers.size()) + 1);
        std::string name = std::to_string(found.first->second) + "-";
        for (std::size_t i = 0; i < location->hops.size(); ++i) {
            name += (i == 0 ? "" : ".") + location->hops[i];
        }
        names.push_back(name);
    }
    // A short name that stands for two ports (one of them named so by Linux, say) tells nothing.
    std::vector<std::string> readable = names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (std::count(names.begin(), names.end(), names[i]) > 1) readable[i] = ports[i];
    }
    return readable;
}
