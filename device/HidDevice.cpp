#include "device/HidDevice.h"

#include <cstring>

#include <algorithm>
#include <vector>

#include "device/TabletInventory.h"

const char* HidOpenErrorText(HidOpenError error) {
    switch (error) {
        case HidOpenError::None:
            return "no error";
        case HidOpenError::Denied:
            return "permission denied";
        case HidOpenError::Missing:
            return "no such device";
        case HidOpenError::Busy:
            return "device busy";
        case HidOpenError::Other:
            break;
    }
    return "failed";
}

namespace {

constexpr std::uint8_t kReportId = 0;
constexpr std::uint8_t kReportFiller = 0xFF;
static_assert(kHidReportSize == kHidReportDataSize + 1, "report = report ID + data");

// Whether enumeration names the identity and interface number searched for more than one
// interface (counting each device by its first interface when any interface is accepted).
// Interfaces whose identity enumeration does not name cannot be counted.
bool ListedMoreThanOnce(const std::vector<HidInterfaceInfo>& interfaces, std::int32_t vendorId,
                        std::int32_t productId, std::int32_t interfaceNumber) {
    int count = 0;
    for (const HidInterfaceInfo& listed : interfaces) {
        if (!listed.hasIds || static_cast<std::int32_t>(listed.vendorId) != vendorId ||
            static_cast<std::int32_t>(listed.productId) != productId) {
            continue;
        }
        const bool counted = interfaceNumber >= 0 ? listed.interfaceNumber == interfaceNumber
                                                  : listed.interfaceNumber <= 0;
        if (counted && ++count > 1) return true;
    }
    return false;
}

}  // namespace

CHidDevice::CHidDevice(IHidPlatform& platform) : m_platform(platform) {
    m_hidLoaded = m_platform.Load() ? 1 : 0;
}

CHidDevice::~CHidDevice() {
    Close();
    m_hidLoaded = 0;
}

CBootSearch CHidDevice::FindBootDevice(std::int32_t vendorId, std::int32_t productId,
                                       INotifyTarget* window, std::int32_t interfaceNumber,
                                       const std::string& usbPort, bool refuseSeveral) {
    std::lock_guard gate(m_gate);
    std::lock_guard lock(m_mutex);
    CloseLocked();
    CBootSearch found;
    if (m_hidLoaded == 0) return found;
    std::vector<HidInterfaceInfo> interfaces;
    // Whatever was listed before a failure is still searched.
    (void)m_platform.EnumerateInterfaces(interfaces);
    std::stable_sort(interfaces.begin(), interfaces.end(),
                     [](const HidInterfaceInfo& a, const HidInterfaceInfo& b) {
                         return PortBefore(a.usbPort, b.usbPort);
                     });
    for (const HidInterfaceInfo& listed : interfaces) {
        if (listed.usbPort.empty() || !listed.hasIds ||
            static_cast<std::int32_t>(listed.vendorId) != vendorId ||
            static_cast<std::int32_t>(listed.productId) != productId) {
            continue;
        }
        if (found.ports.empty() || found.ports.back() != listed.usbPort) {
            found.ports.push_back(listed.usbPort);
        }
    }
    if (refuseSeveral && usbPort.empty() &&
        ListedMoreThanOnce(interfaces, vendorId, productId, interfaceNumber)) {
        found.several = true;
        return found;
    }
    for (const HidInterfaceInfo& candidate : interfaces) {
        // Another tablet's interface is not even opened.
        if (!usbPort.empty() && candidate.usbPort != usbPort) continue;
        if (TryInterface(candidate, vendorId, productId, interfaceNumber, found.deniedPaths)) {
            Accept(candidate, window);
            found.opened = true;
            return found;
        }
    }
    return found;
}

std::int32_t CHidDevice::OpenBootDevice(std::int32_t vendorId, std::int32_t productId,
                                        INotifyTarget* window, std::int32_t interfaceNumber,
                                        const std::string& usbPort) {
    return FindBootDevice(vendorId, productId, window, interfaceNumber, usbPort).opened ? 1 : 0;
}

bool CHidDevice::TryInterface(const HidInterfaceInfo& candidate, std::int32_t vendorId,
                              std::int32_t productId, std::int32_t interfaceNumber,
                              std::string& denied) {
    HidOpenError error = HidOpenError::None;
    m_hWrite = m_platform.Open(candidate.node, HidOpenMode::Write, &error);
    if (m_hWrite == kNoHandle) NoteOpenError(candidate, error, vendorId, productId, denied);
    error = HidOpenError::None;
    m_hRead = m_platform.Open(candidate.node, HidOpenMode::Read, &error);
    if (m_hRead == kNoHandle) NoteOpenError(candidate, error, vendorId, productId, denied);

    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    // The 16-bit IDs are compared with the whole 32-bit arguments: an argument outside
    // 0..65535 can never match.
    const bool matches = m_hWrite != kNoHandle && m_hRead != kNoHandle &&
                         m_platform.GetAttributes(m_hRead, vid, pid) &&
                         static_cast<std::int32_t>(vid) == vendorId &&
                         static_cast<std::int32_t>(pid) == productId &&
                         (interfaceNumber < 0 || candidate.interfaceNumber == interfaceNumber);
    if (!matches) CloseHandles();
    return matches;
}

void CHidDevice::NoteOpenError(const HidInterfaceInfo& candidate, HidOpenError error,
                               std::int32_t vendorId, std::int32_t productId, std::string& denied) {
    if (error != HidOpenError::Denied) return;
    // Without the udev rule every HID node is refused, keyboards and mice included; naming
    // those would send the user after the wrong device. A node of unknown identity may be it.
    if (candidate.hasIds && (static_cast<std::int32_t>(candidate.vendorId) != vendorId ||
                             static_cast<std::int32_t>(candidate.productId) != productId)) {
        return;
    }
    // Both opens of one interface may be refused; name it once.
    const std::string line = candidate.node + '\n';
    if (denied.find(line) == std::string::npos) denied += line;
}

void CHidDevice::Accept(const HidInterfaceInfo& accepted, INotifyTarget* window) {
    m_isOpen = 1;
    m_openInterface = accepted;
    const std::string& path = accepted.node;
    m_lost = false;
    // A longer path is cut to what the buffer holds; the device-change handling compares the
    // same cut form.
    const std::size_t n = path.size() < kDevicePathSize - 1 ? path.size() : kDevicePathSize - 1;
    std::memcpy(m_devicePath, path.data(), n);
    m_devicePath[n] = '\0';
    // The device counts as open whatever the registration's outcome; only a registration that
    // was made is released again.
    m_notifyRegistered = m_platform.RegisterDeviceNotifications(window);
}

bool CHidDevice::IsOpen() const {
    return m_isOpen != 0;
}

CUnsentRequest CHidDevice::RequestBootMode() {
    std::lock_guard gate(m_gate);
    std::lock_guard lock(m_mutex);
    if (m_isOpen == 0) return {};
    std::uint8_t reply[kBootModeStringBufferSize] = {};
    // What the device answers, if anything, does not matter: the request makes it restart.
    const CStringRequestResult result =
        m_platform.GetIndexedString(m_hRead, kBootModeStringIndex, reply, sizeof reply);
    return result.answered ? CUnsentRequest{} : result.unsent;
}

bool CHidDevice::WriteReports(const std::uint8_t* bytes, std::int32_t length) {
    const auto lock = LockForTransfer();
    if (m_isOpen == 0 || m_hWrite == kNoHandle || length <= 0 || bytes == nullptr) return false;
    const std::int32_t count = (length - 1) / static_cast<std::int32_t>(kHidReportDataSize) + 1;
    std::uint8_t report[kHidReportSize];
    bool ok = true;
    // Once a report was not taken within its time-out, the frame cannot reach the tablet whole:
    // the rest is still handed over, but without waiting, so that a tablet that stopped taking
    // reports costs one write time-out per frame, not one per report, while the worker holds
    // the device.
    std::uint32_t timeoutMs = kHidWriteTimeoutMs;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t offset = k * static_cast<std::int32_t>(kHidReportDataSize);
        const std::int32_t rest = length - offset;
        const std::size_t n = rest < static_cast<std::int32_t>(kHidReportDataSize)
                                  ? static_cast<std::size_t>(rest)
                                  : kHidReportDataSize;
        std::memset(report, kReportFiller, sizeof report);
        report[0] = kReportId;
        std::memcpy(report + 1, bytes + offset, n);
        const EHidWrite written = m_platform.WriteReport(m_hWrite, report, timeoutMs);
        if (written == EHidWrite::Written) continue;
        // A report that did not go out is covered by the engine's retransmission, unless the
        // tablet has left the bus: then nothing more can reach it.
        if (!PresentLocked()) {
            m_lost = true;
            return false;
        }
        ok = false;
        if (written == EHidWrite::TimedOut) timeoutMs = 0;
    }
    return ok;
}

bool CHidDevice::StillPresent() {
    std::lock_guard gate(m_gate);
    std::lock_guard lock(m_mutex);
    return PresentLocked();
}

bool CHidDevice::PresentLocked() {
    if (m_isOpen == 0) return false;
    std::vector<HidInterfaceInfo> interfaces;
    if (!m_platform.EnumerateInterfaces(interfaces) && interfaces.empty()) return false;
    // The whole record must match: a node name used again by another device is not this one.
    for (const HidInterfaceInfo& listed : interfaces) {
        if (listed == m_openInterface) return true;
    }
    return false;
}

std::uint16_t CHidDevice::ReadReport(std::uint8_t* buffer) {
    const auto lock = LockForTransfer();
    if (m_isOpen == 0 || m_hRead == kNoHandle) return 0;
    std::uint8_t report[kHidReportSize];
    report[0] = kReportId;
    if (!m_platform.ReadReport(m_hRead, report, kHidReadTimeoutMs)) return 0;
    std::memcpy(buffer, report + 1, kHidReportDataSize);
    return static_cast<std::uint16_t>(kHidReportDataSize);
}

std::unique_lock<std::mutex> CHidDevice::LockForTransfer() {
    { std::lock_guard gate(m_gate); }
    return std::unique_lock(m_mutex);
}

void CHidDevice::Close() {
    std::lock_guard gate(m_gate);
    std::lock_guard lock(m_mutex);
    CloseLocked();
}

void CHidDevice::CloseHandles() {
    if (m_hWrite != kNoHandle) m_platform.Close(m_hWrite);
    if (m_hRead != kNoHandle) m_platform.Close(m_hRead);
    m_hWrite = kNoHandle;
    m_hRead = kNoHandle;
}

void CHidDevice::CloseLocked() {
    CloseHandles();
    m_lost = false;
    if (m_isOpen != 0) {
        m_isOpen = 0;
        if (m_notifyRegistered) m_platform.UnregisterDeviceNotifications();
        m_notifyRegistered = false;
    }
}

std::string CHidDevice::UsbPort() const {
    std::lock_guard gate(m_gate);
    std::lock_guard lock(m_mutex);
    return m_openInterface.usbPort;
}

std::string CHidDevice::HoldKey() const {
    std::lock_guard gate(m_gate);
    std::lock_guard lock(m_mutex);
    return m_openInterface.node.empty() ? std::string() : m_platform.HoldKeyOf(m_openInterface);
}

std::string CHidDevice::DevicePath() const {
    std::lock_guard gate(m_gate);
    std::lock_guard lock(m_mutex);
    return m_devicePath;
}
