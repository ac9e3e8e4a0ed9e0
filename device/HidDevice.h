#pragma once
// CHidDevice: the system's only access to the tablet. Finds one HID interface by vendor ID,
// product ID and interface number, sends the boot-loader switch request, and carries the
// boot-loader protocol as 65-byte reports. All operating-system work goes through IHidPlatform.
//
// Threads: the workflow's press runner searches, opens and closes (the window thread only while
// no step of the runner is under way, never both at once); the worker thread reads and writes.
// One device mutex keeps a handle from being closed or replaced while the other thread is
// inside a read or a write; every read and write is bounded in time.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "device/HidPlatform.h"

class INotifyTarget;

// What one search of the bus found.
struct CBootSearch {
    // An interface was accepted and is open.
    bool opened = false;
    // Nothing was opened: no port to go by, and several interfaces of the identity were listed.
    bool several = false;
    // The USB ports of the interfaces listed with the searched vendor and product ID, each once,
    // in port order: one per tablet. Ports the platform cannot tell are left out.
    std::vector<std::string> ports;
    // Nodes of interfaces that could not be opened for lack of rights (HidOpenError::Denied) and
    // that may be the device searched for (enumeration names no other USB identity for them),
    // newline-separated; empty when there were none. Lets the program say which node and why.
    std::string deniedPaths;
};

constexpr std::uint32_t kHidReadTimeoutMs = 100;
constexpr std::uint32_t kHidWriteTimeoutMs = 100;
constexpr std::uint32_t kBootModeStringIndex = 200;
constexpr std::uint32_t kBootModeStringBufferSize = 12;
// The device path kept for the device-change handling holds at most kDevicePathSize - 1 chars.
constexpr std::size_t kDevicePathSize = 500;

class CHidDevice {
public:
    explicit CHidDevice(IHidPlatform& platform);
    ~CHidDevice();
    CHidDevice(const CHidDevice&) = delete;
    CHidDevice& operator=(const CHidDevice&) = delete;

    // Searches the bus for the interface and opens it. The interfaces are tried in port order
    // (HidInterfaceInfo::usbPort; enumeration order among equal ports), so that of several
    // tablets the first in port order is taken. A non-empty `usbPort` limits the search to the
    // interfaces at that port: the tablet found before, never another one on the bus. With
    // `refuseSeveral` and no `usbPort`, an interface is taken only when enumeration lists no
    // other with the searched identity and interface number (the first interface of each device
    // when any is accepted): with no port to go by, another could be another tablet's; the
    // result then says so, and nothing is opened.
    [[nodiscard]] CBootSearch FindBootDevice(std::int32_t vendorId, std::int32_t productId,
                                             INotifyTarget* window, std::int32_t interfaceNumber,
                                             const std::string& usbPort = {},
                                             bool refuseSeveral = false);
    // The same, told as 1 (an interface was accepted and is open) or 0.
    std::int32_t OpenBootDevice(std::int32_t vendorId, std::int32_t productId,
                                INotifyTarget* window, std::int32_t interfaceNumber,
                                const std::string& usbPort = {});
    bool IsOpen() const;
    // Sends the boot-loader switch request. What it returns says why the request never left for
    // the device (kind None: it went out, or no interface is open). Only a request that went out
    // can make the tablet restart.
    [[nodiscard]] CUnsentRequest RequestBootMode();
    // Sends the bytes as consecutive reports. False when a report could not be written; when
    // the interface has then left the bus, the device counts as lost and the rest is not sent.
    bool WriteReports(const std::uint8_t* bytes, std::int32_t length);
    // 64 (data bytes copied to buffer) or 0 (nothing within 100 ms, or closed).
    std::uint16_t ReadReport(std::uint8_t* buffer);
    void Close();

    // The open interface has left the bus (a write failed and it is no longer enumerated).
    // Cleared by the next accept and by Close.
    bool IsLost() const { return m_lost.load(); }
    // Whether the open interface is still among the HID interfaces present. A removal notice
    // names a path; a quick unplug and replug, or a node name used again, can make it stale.
    [[nodiscard]] bool StillPresent();

    // The USB port (HidInterfaceInfo::usbPort) and the hold key (IHidPlatform::HoldKeyOf) of the
    // interface accepted last; empty when none was, or the platform cannot tell.
    [[nodiscard]] std::string UsbPort() const;
    [[nodiscard]] std::string HoldKey() const;
    // The platform this object works through, for searches of its own (the press runner).
    IHidPlatform& Platform() { return m_platform; }

    // Node of the interface accepted last (set on each accept, never cleared), cut to
    // kDevicePathSize - 1 characters; empty before the first accept. The device-change handling
    // compares the node a notice names with it.
    [[nodiscard]] std::string DevicePath() const;

private:
    // Tries one interface of the search: opens it twice, reads its IDs, applies the rule.
    // True when it was accepted; otherwise its handles are closed again.
    [[nodiscard]] bool TryInterface(const HidInterfaceInfo& candidate, std::int32_t vendorId,
                                    std::int32_t productId, std::int32_t interfaceNumber,
                                    std::string& denied);
    // Notes in `denied` a node refused for lack of rights that may be the device searched for.
    static void NoteOpenError(const HidInterfaceInfo& candidate, HidOpenError error,
                              std::int32_t vendorId, std::int32_t productId, std::string& denied);
    void Accept(const HidInterfaceInfo& accepted, INotifyTarget* window);
    void CloseHandles();
    void CloseLocked();
    [[nodiscard]] bool PresentLocked();
    // The worker's way in: waits behind a window-thread operation that wants the device.
    [[nodiscard]] std::unique_lock<std::mutex> LockForTransfer();

    IHidPlatform& m_platform;
    std::int32_t m_hidLoaded = 0;
    HidHandle m_hWrite = kNoHandle;  // blocking writes only
    HidHandle m_hRead = kNoHandle;   // reads with a time-out, attributes, the switch request
    // Written under m_mutex by the thread that opens and closes; read without the lock by IsOpen.
    std::atomic<std::int32_t> m_isOpen{0};
    // Whether the notification registration made on accept is in place (released on close).
    // Kept per object: the program has one device object, and tests build many.
    bool m_notifyRegistered = false;
    HidInterfaceInfo m_openInterface;  // the interface accepted last, for the presence check
    std::atomic<bool> m_lost{false};
    char m_devicePath[kDevicePathSize] = {};  // DevicePath, NUL-terminated
    // Held by every operation that uses or changes the handles, so that the window thread never
    // closes or replaces a handle while the worker is inside a read or a write with it.
    mutable std::mutex m_mutex;
    // Taken by the window thread's operations before m_mutex and kept until they end; a read or
    // a write only passes through it. A waiting window-thread operation therefore goes next,
    // after at most the one read or write in progress, even when the worker asks again at once.
    mutable std::mutex m_gate;
};
