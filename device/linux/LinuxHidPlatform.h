#pragma once
// CLinuxHidPlatform: IHidPlatform on the Linux kernel's own interfaces.
//   enumeration   hidraw nodes listed in sysfs (/sys/class/hidraw), in order of their number;
//                 identity, interface number and USB port from the sysfs device tree
//   open          the node twice, read-write; reads wait with poll() within the time-out
//   write         on a thread of the handle's own (CHidrawWriter), waited for within the
//                 time-out: a USB node's write() waits in the kernel for its transfer
//   attributes    HIDIOCGRAWINFO on the handle
//   string        a GET_DESCRIPTOR control request through usbfs (/dev/bus/usb/BBB/DDD of the
//                 node's USB device), leaving the HID driver attached; unanswered, it returns
//                 once the device has left the bus (at most kDepartureWaitMs)
//   notices       kernel uevents of the hidraw subsystem (CUeventMonitor)
// All names are looked up below a root folder ("" in production), and every call that touches
// a device goes through CLinuxSystem, so tests run on a fake sysfs tree with socket pairs.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/HidPlatform.h"
#include "device/linux/HidrawWriter.h"
#include "device/linux/LinuxSystem.h"
#include "device/linux/UeventMonitor.h"

// Time the device gets to answer the string request; a tablet that restarts on it may never do.
constexpr std::uint32_t kUsbControlTimeoutMs = 1000;
// How long an unanswered string request waits for the device to leave the bus.
constexpr std::uint32_t kDepartureWaitMs = 1000;
constexpr std::uint8_t kUsbGetDescriptor = 6;
constexpr std::uint8_t kUsbDirectionIn = 0x80;
constexpr std::uint16_t kUsbStringDescriptorType = 3;
constexpr std::uint16_t kUsbLanguageEnglishUs = 0x0409;

class CLinuxHidPlatform : public IHidPlatform {
public:
    // root: prefix of /sys and /dev ("" for the real system). system: the device calls; the
    // default is the real one.
    explicit CLinuxHidPlatform(std::string root = "", CLinuxSystem* system = nullptr);
    ~CLinuxHidPlatform() override;

    bool Load() override;
    bool EnumerateInterfaces(std::vector<HidInterfaceInfo>& interfaces) override;
    HidHandle Open(const std::string& node, HidOpenMode mode, HidOpenError* error) override;
    void Close(HidHandle handle) override;
    bool GetAttributes(HidHandle handle, std::uint16_t& vendorId,
                       std::uint16_t& productId) override;
    CStringRequestResult GetIndexedString(HidHandle handle, std::uint32_t index, void* buffer,
                                          std::uint32_t size) override;
    // The first write on a handle starts its writer; closing the handle ends it.
    EHidWrite WriteReport(HidHandle handle, const std::uint8_t* report,
                          std::uint32_t timeoutMs) override;
    bool ReadReport(HidHandle handle, std::uint8_t* report, std::uint32_t timeoutMs) override;
    bool RegisterDeviceNotifications(INotifyTarget* target) override;
    void UnregisterDeviceNotifications() override;

private:
    [[nodiscard]] HidInterfaceInfo InterfaceOfNode(const std::string& name) const;
    [[nodiscard]] std::string UsbDeviceNodeOf(HidHandle handle) const;
    [[nodiscard]] std::string HidrawNodeOf(HidHandle handle) const;

    const std::string m_root;
    CLinuxSystem m_realSystem;
    CLinuxSystem& m_system;
    mutable std::mutex m_mutex;          // guards m_nodes and m_writers
    std::map<int, std::string> m_nodes;  // open descriptor -> hidraw name ("hidraw3")
    // open descriptor -> its writer, from its first write until it is closed
    std::map<int, std::shared_ptr<CHidrawWriter>> m_writers;
    CUeventMonitor m_monitor;
};
