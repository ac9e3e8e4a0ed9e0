#include "device/linux/LinuxHidPlatform.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/usbdevice_fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "device/linux/HidrawIdentity.h"
#include "device/linux/UniqueFd.h"

namespace {

using Clock = std::chrono::steady_clock;

HidOpenError OpenErrorOf(int code) {
    switch (code) {
        case EACCES:
        case EPERM:
            return HidOpenError::Denied;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return HidOpenError::Missing;
        case EBUSY:
        case EMFILE:
        case ENFILE:
            return HidOpenError::Busy;
        default:
            return HidOpenError::Other;
    }
}

CUnsentRequest UnsentFor(const std::string& node, int code) {
    return {node, OpenErrorOf(code), std::strerror(code)};
}

constexpr int kNodeOpenFlags = O_RDWR | O_CLOEXEC | O_NONBLOCK;

int FdOf(HidHandle handle) {
    return static_cast<int>(handle - 1);
}
HidHandle HandleOf(int fd) {
    return static_cast<HidHandle>(fd) + 1;
}

// The canonical form of a path (symbolic links resolved); empty when it does not exist.
std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) == nullptr ? std::string() : std::string(resolved);
}

std::string Parent(const std::string& path, int levels) {
    std::string p = path;
    for (int i = 0; i < levels; ++i) {
        const std::size_t slash = p.rfind('/');
        if (slash == std::string::npos || slash == 0) return std::string();
        p.resize(slash);
    }
    return p;
}

// One number from a sysfs attribute file ("0007\n", "2\n").
bool ReadSysfsNumber(const std::string& file, int base, unsigned long& value) {
    CUniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.IsValid()) return false;
    char text[32];
    const ssize_t n = ::read(fd.Get(), text, sizeof text - 1);
    if (n <= 0) return false;
    text[n] = '\0';
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text, &end, base);
    return errno == 0 && end != text && (*end == '\0' || *end == '\n');
}

// Milliseconds left until deadline, never negative.
int MsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for the events on fd until deadline. False on time-out, on a hang-up or error of the
// node (an unplugged device), or on a failed poll.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, MsLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        return (p.revents & events) != 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
    }
}

// Waits until the node hangs up (its device has gone) or the deadline passes; true: hung up.
bool WaitForHangUp(int fd, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, 0, 0};  // no events asked: only a hang-up or an error ends the wait
        const int ready = ::poll(&p, 1, MsLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        // The time-out is whole milliseconds, cut down: a wake-up just short of the deadline
        // waits out the rest.
        if (ready == 0 && Clock::now() < deadline) continue;
        return ready > 0;
    }
}

}  // namespace

CLinuxHidPlatform::CLinuxHidPlatform(std::string root, CLinuxSystem* system)
    : m_root(std::move(root)),
      m_system(system != nullptr ? *system : m_realSystem),
      m_monitor(m_system, m_root) {}

CLinuxHidPlatform::~CLinuxHidPlatform() {
    m_monitor.Stop();
    std::lock_guard lock(m_mutex);
    for (const auto& writer : m_writers) writer.second->Close();
    for (const auto& node : m_nodes) ::close(node.first);
}

// hidraw needs nothing loaded: a missing hidraw class shows as an enumeration that fails.
bool CLinuxHidPlatform::Load() {
    return true;
}

bool CLinuxHidPlatform::EnumerateInterfaces(std::vector<HidInterfaceInfo>& interfaces) {
    interfaces.clear();
    DIR* dir = ::opendir((m_root + "/sys/class/hidraw").c_str());
    if (dir == nullptr) return false;
    std::vector<std::pair<std::uint32_t, std::string>> nodes;
    while (const dirent* entry = ::readdir(dir)) {
        std::uint32_t number = 0;
        if (IsHidrawName(entry->d_name, &number)) nodes.emplace_back(number, entry->d_name);
    }
    ::closedir(dir);
    std::sort(nodes.begin(), nodes.end());
    for (const auto& node : nodes) interfaces.push_back(InterfaceOfNode(node.second));
    return true;
}

HidInterfaceInfo CLinuxHidPlatform::InterfaceOfNode(const std::string& name) const {
    const std::string node = m_root + "/dev/" + name;
    const std::string sysRoot = RealPath(m_root + "/sys");
    const std::string nodeDir = RealPath(m_root + "/sys/class/hidraw/" + name);
    if (sysRoot.empty() || nodeDir.compare(0, sysRoot.size(), sysRoot) != 0) {
        return HidrawInterfaceInfo(node, HidrawIdentity{});
    }

    // The device path names the HID device and its USB interface; the interface and device
    // attributes in sysfs then give the numbers themselves.
    HidrawIdentity identity = ParseHidrawDevPath(nodeDir.substr(sysRoot.size()));
    if (!identity.usbInterface.empty()) {
        const std::string interfaceDir = Parent(nodeDir, 3);
        const std::string usbDeviceDir = Parent(nodeDir, 4);
        unsigned long number = 0, vid = 0, pid = 0;
        if (ReadSysfsNumber(interfaceDir + "/bInterfaceNumber", 16, number) && number <= 255) {
            identity.interfaceNumber = static_cast<std::int32_t>(number);
        }
        if (ReadSysfsNumber(usbDeviceDir + "/idVendor", 16, vid) && vid <= 0xFFFF &&
            ReadSysfsNumber(usbDeviceDir + "/idProduct", 16, pid) && pid <= 0xFFFF) {
            identity.hasIds = true;
            identity.vendorId = static_cast<std::uint16_t>(vid);
            identity.productId = static_cast<std::uint16_t>(pid);
        }
    }
    return HidrawInterfaceInfo(node, identity);
}

HidHandle CLinuxHidPlatform::Open(const std::string& node, HidOpenMode, HidOpenError* error) {
    // Both handles are alike on Linux: every open file of a hidraw node has its own queue of
    // input reports, and reads and writes each wait with poll() within their time-out.
    const std::size_t slash = node.rfind('/');
    const std::string name = slash == std::string::npos ? node : node.substr(slash + 1);
    if (!IsHidrawName(name)) {
        if (error != nullptr) *error = HidOpenError::Missing;
        return kNoHandle;
    }
    const int fd = m_system.Open(node.c_str(), kNodeOpenFlags);
    if (fd < 0) {
        if (error != nullptr) *error = OpenErrorOf(errno);
        return kNoHandle;
    }
    std::lock_guard lock(m_mutex);
    m_nodes[fd] = name;
    return HandleOf(fd);
}

void CLinuxHidPlatform::Close(HidHandle handle) {
    if (handle == kNoHandle) return;
    const int fd = FdOf(handle);
    {
        std::lock_guard lock(m_mutex);
        // The writer closes its own descriptor once a write still in the kernel has returned.
        const auto writer = m_writers.find(fd);
        if (writer != m_writers.end()) {
            writer->second->Close();
            m_writers.erase(writer);
        }
        if (m_nodes.erase(fd) == 0) return;
    }
    // hidraw lets go of no file of any of its nodes while a write to one of them is in a USB
    // transfer: the last close of a file waits behind that write, up to the transfer's 5 s
    // time-out. While a write of this process is in the kernel (to this tablet or another), the
    // close goes on a thread of its own, so that whoever ends an update (Ctrl-C, an ending,
    // another tablet's finish) goes on at once. Nobody reads the file meanwhile.
    if (CHidrawWriter::WritesInKernel() == 0) {
        ::close(fd);
    } else {
        m_system.CloseLater(fd);
    }
}

bool CLinuxHidPlatform::GetAttributes(HidHandle handle, std::uint16_t& vendorId,
                                      std::uint16_t& productId) {
    hidraw_devinfo info{};
    if (handle == kNoHandle || m_system.Ioctl(FdOf(handle), HIDIOCGRAWINFO, &info) < 0) {
        return false;
    }
    vendorId = static_cast<std::uint16_t>(info.vendor);
    productId = static_cast<std::uint16_t>(info.product);
    return true;
}

std::string CLinuxHidPlatform::UsbDeviceNodeOf(HidHandle handle) const {
    std::string name;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_nodes.find(FdOf(handle));
        if (found == m_nodes.end()) return std::string();
        name = found->second;
    }
    const std::string sysRoot = RealPath(m_root + "/sys");
    const std::string nodeDir = RealPath(m_root + "/sys/class/hidraw/" + name);
    if (sysRoot.empty() || nodeDir.compare(0, sysRoot.size(), sysRoot) != 0) return std::string();
    if (ParseHidrawDevPath(nodeDir.substr(sysRoot.size())).usbInterface.empty()) {
        return std::string();  // not a USB device: no usbfs node
    }
    const std::string usbDeviceDir = Parent(nodeDir, 4);
    unsigned long bus = 0, device = 0;
    if (!ReadSysfsNumber(usbDeviceDir + "/busnum", 10, bus) ||
        !ReadSysfsNumber(usbDeviceDir + "/devnum", 10, device) || bus > 999 || device > 999) {
        return std::string();
    }
    char tail[32];
    std::snprintf(tail, sizeof tail, "/dev/bus/usb/%03lu/%03lu", bus, device);
    return m_root + tail;
}

CStringRequestResult CLinuxHidPlatform::GetIndexedString(HidHandle handle, std::uint32_t index,
                                                         void* buffer, std::uint32_t size) {
    if (handle == kNoHandle || buffer == nullptr || index > 0xFF) return {};
    std::memset(buffer, 0, size);
    const std::string usbNode = UsbDeviceNodeOf(handle);
    if (usbNode.empty()) {
        // Not a USB device, or sysfs cannot say.
        return {false, UnsentFor(HidrawNodeOf(handle), ENODEV)};
    }
    // A control request on endpoint 0 needs no claim of the interface, so the HID driver stays
    // attached and the hidraw handles stay valid. The usbfs node has rights of its own: a user
    // may open the hidraw node and still not this one.
    CUniqueFd usb(m_system.Open(usbNode.c_str(), O_RDWR | O_CLOEXEC));
    if (!usb.IsValid()) return {false, UnsentFor(usbNode, errno)};
    usbdevfs_ctrltransfer request{};
    request.bRequestType = kUsbDirectionIn;
    request.bRequest = kUsbGetDescriptor;
    request.wValue = static_cast<std::uint16_t>((kUsbStringDescriptorType << 8) | index);
    request.wIndex = kUsbLanguageEnglishUs;
    request.wLength = static_cast<std::uint16_t>(std::min<std::uint32_t>(size, 0xFFFF));
    request.timeout = kUsbControlTimeoutMs;
    request.data = buffer;
    if (m_system.Ioctl(usb.Get(), USBDEVFS_CONTROL, &request) >= 0) return {true, {}};
    // A stall is the device's own refusal: it is still there. Any other failure may be the
    // device restarting on the request, as a tablet does for its boot loader: the request ends
    // when the device drops off the bus, but the kernel removes its hidraw nodes a moment later,
    // so a search at once could still find and open the departing interface as if it were the
    // boot loader. Once the open node hangs up, the device is gone.
    if (errno != EPIPE) {
        (void)WaitForHangUp(FdOf(handle),
                            Clock::now() + std::chrono::milliseconds(kDepartureWaitMs));
    }
    return {};
}

std::string CLinuxHidPlatform::HidrawNodeOf(HidHandle handle) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_nodes.find(FdOf(handle));
    return found == m_nodes.end() ? std::string() : m_root + "/dev/" + found->second;
}

EHidWrite CLinuxHidPlatform::WriteReport(HidHandle handle, const std::uint8_t* report,
                                         std::uint32_t timeoutMs) {
    if (handle == kNoHandle) return EHidWrite::Failed;
    std::shared_ptr<CHidrawWriter> writer;
    {
        std::lock_guard lock(m_mutex);
        if (m_nodes.count(FdOf(handle)) == 0) return EHidWrite::Failed;
        std::shared_ptr<CHidrawWriter>& own = m_writers[FdOf(handle)];
        if (own == nullptr) own = CHidrawWriter::Start(FdOf(handle));
        writer = own;
        if (writer == nullptr) m_writers.erase(FdOf(handle));
    }
    // Outside the lock: a close of the handle meanwhile ends the writer, never this wait.
    return writer == nullptr ? EHidWrite::Failed : writer->Write(report, timeoutMs);
}

bool CLinuxHidPlatform::ReadReport(HidHandle handle, std::uint8_t* report,
                                   std::uint32_t timeoutMs) {
    if (handle == kNoHandle) return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (!WaitFor(FdOf(handle), POLLIN, deadline)) return false;
        // A device without numbered reports delivers the data bytes alone; the report ID (0)
        // goes in front, and a short report is padded with zeros.
        const ssize_t n = ::read(FdOf(handle), report + 1, kHidReportDataSize);
        if (n > 0) {
            report[0] = 0;
            std::memset(report + 1 + n, 0, kHidReportDataSize - static_cast<std::size_t>(n));
            return true;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) return false;
    }
}

bool CLinuxHidPlatform::RegisterDeviceNotifications(INotifyTarget* target) {
    return m_monitor.Start(target);
}

void CLinuxHidPlatform::UnregisterDeviceNotifications() {
    m_monitor.Stop();
}
