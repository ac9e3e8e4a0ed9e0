/*
 * Turns one uevent datagram into an arrival or removal notice for a hidraw node. Sender, summary,
 * subsystem, action and node name are checked in turn, and the notice is written only after the
 * last check, so a refused datagram leaves the caller's notice as it was. Until the path is built,
 * the fields are views into the caller's buffer.
 */
#include "device/linux/HidrawUevent.h"

#include <cstring>
#include <string_view>

#include "base/NotifyTarget.h"
#include "device/linux/HidrawIdentity.h"

namespace {

constexpr std::uint32_t kKernelPid = 0;

struct UeventFields {
    std::string_view action;
    std::string_view devPath;
    std::string_view subsystem;
    std::string_view devName;
};

// Splits the datagram at its NULs; the last text may lack its NUL.
bool ReadFields(std::string_view message, UeventFields& fields) {
    const std::size_t summaryEnd = message.find('\0');
    const std::string_view summary = message.substr(0, summaryEnd);
    if (summary.find('@') == std::string_view::npos) return false;
    // With no NUL after the summary there are no fields: the loop is skipped, and the empty
    // subsystem makes the caller refuse the message.
    std::size_t start = summaryEnd == std::string_view::npos ? message.size() : summaryEnd + 1;
    while (start < message.size()) {
        std::size_t end = message.find('\0', start);
        if (end == std::string_view::npos) end = message.size();
        const std::string_view field = message.substr(start, end - start);
        // Split at the first '=', so a value may itself contain one. If a key is repeated, the
        // last value wins.
        const std::size_t equals = field.find('=');
        if (equals != std::string_view::npos) {
            const std::string_view key = field.substr(0, equals);
            const std::string_view value = field.substr(equals + 1);
            if (key == "ACTION") fields.action = value;
            if (key == "DEVPATH") fields.devPath = value;
            if (key == "SUBSYSTEM") fields.subsystem = value;
            if (key == "DEVNAME") fields.devName = value;
        }
        start = end + 1;
    }
    return true;
}

// A path ending in a slash gives an empty name, which IsHidrawName refuses.
std::string_view LastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool ParseHidrawUevent(const char* data, std::size_t length, std::uint32_t senderPid,
                       const std::string& root, DeviceChangeNotice& notice) {
    if (senderPid != kKernelPid || data == nullptr || length == 0) return false;
    UeventFields fields;
    if (!ReadFields(std::string_view(data, length), fields)) return false;
    if (fields.subsystem != "hidraw") return false;

    DeviceEvent event = DeviceEvent::Arrival;
    if (fields.action == "remove") {
        event = DeviceEvent::RemoveComplete;
    } else if (fields.action != "add") {
        return false;
    }

    // DEVNAME is relative to /dev; only a plain hidraw name is taken, so no message can point
    // the path elsewhere.
    const std::string_view name =
        fields.devName.empty() ? LastComponent(fields.devPath) : fields.devName;
    if (!IsHidrawName(name)) return false;

    const std::string path = root + "/dev/" + std::string(name);
    // Resetting the whole notice first keeps nothing from an earlier event in a reused one.
    notice = DeviceChangeNotice{};
    notice.event = event;
    // One byte of the array is kept for the NUL; a longer path is cut to fit.
    const std::size_t n =
        path.size() < sizeof notice.path - 1 ? path.size() : sizeof notice.path - 1;
    std::memcpy(notice.path, path.data(), n);
    notice.path[n] = '\0';
    return true;
}
