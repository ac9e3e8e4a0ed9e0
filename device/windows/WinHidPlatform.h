#pragma once
// CWinHidPlatform: IHidPlatform on Windows.
//   load          HID.DLL at run time from the system folder, with HidD_GetHidGuid,
//                 HidD_GetAttributes and HidD_GetIndexedString
//   enumeration   SetupAPI: the present interfaces of the HID class, their paths
//   open          CreateFileA, read and write access, shared, overlapped: one handle for
//                 writing, one for reading
//   attributes    HidD_GetAttributes; the switch request HidD_GetIndexedString
//   reports       65-byte WriteFile and ReadFile, overlapped, each waited for within its
//                 time-out
//   notices       RegisterDeviceNotificationA on a message-only window (CDeviceNoticeWindow)
//   USB port      the device tree (configuration manager) above the interface: the location
//                 of the USB device it belongs to
// Every system call goes through CWinHidSystem, so tests run it on a scripted system.
//
// Threads: one platform serves every tablet of the process, each with its own device object and
// worker, so any of its calls may come from several threads at once. Load does its work once;
// an enumeration holds the enumeration lock from its snapshot to the snapshot's release; the
// open interfaces are kept under their own lock, and each handle is used by the one tablet that
// opened it.
//
// A write that is not taken within its time-out (a tablet that stopped taking output reports)
// is cancelled and waited for until the system has ended it; the write then fails, as a
// time-out does on Linux. A read that times out stays pending: the report that completes it
// after the time-out is the next call's, so a report arriving just too late is delivered, not
// dropped. Only closing the handle cancels it.
//
// The system writes into an I/O's completion record and buffer until the I/O has ended. When a
// cancelled I/O does not end within its wait, its record is never freed (nor its event closed):
// a little memory is left behind rather than handed back while the system may still use it.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/HidPlatform.h"
#include "device/windows/DeviceNoticeWindow.h"
#include "device/windows/WinHidSystem.h"

constexpr const char* kHidLibraryName = "HID.DLL";
// SetupDiGetClassDevsA: present devices (DIGCF_PRESENT), device interfaces
// (DIGCF_DEVICEINTERFACE).
constexpr DWORD kPresentInterfaces = 0x12;
// How long Close waits for a cancelled read to end before it closes the handle anyway (and
// leaves the read's record to the system).
constexpr DWORD kCancelWaitMs = 1000;
// How long a write waits for its cancellation to end. A driver that has not ended a cancelled
// write by then will not soon; the worker must be back well within its stop wait.
constexpr DWORD kWriteCancelWaitMs = 250;
// Limits of the device-tree questions: the longest device instance ID and location read, and
// how many nodes above a HID interface its USB device may be.
constexpr ULONG kDeviceIdLength = 200;
constexpr ULONG kLocationLength = 1024;
constexpr int kTreeSteps = 4;

class CWinHidPlatform : public IHidPlatform {
public:
    // system: the Windows calls; the default is the real system.
    explicit CWinHidPlatform(CWinHidSystem* system = nullptr);
    ~CWinHidPlatform() override;

    // Loads HID.DLL and takes the class identifier once; later calls (one per device object)
    // give the first call's result.
    bool Load() override;
    // Every present HID interface: the record its path gives (WinInterfacePath.h), with its USB
    // port (UsbPortOf).
    bool EnumerateInterfaces(std::vector<HidInterfaceInfo>& interfaces) override;
    // The steps of an enumeration: a snapshot of the present interfaces, the path of interface
    // `index` of it (false past its end or on any error), its release. The snapshot is one per
    // platform: the steps are for one thread at a time (EnumerateInterfaces takes them under
    // the enumeration lock).
    bool BeginEnumeration();
    bool GetInterfacePath(std::uint32_t index, std::string& path);
    void EndEnumeration();
    // The place on the bus of the USB device behind the interface: its location paths (the
    // first, "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USB(2)"), else its location text
    // ("Port_#0002.Hub_#0003"). The USB device is the first node above the HID interface that
    // is a USB device and not one interface of it (a composite device has a node per interface
    // between them). The hub gives the same location to whatever is plugged into its port: the
    // tablet's firmware and its boot loader share it, whatever their IDs and interfaces. Empty
    // for a HID device not on USB, or when the system cannot tell.
    std::string UsbPortOf(const std::string& path) const;
    HidHandle Open(const std::string& path, HidOpenMode mode, HidOpenError* error) override;
    void Close(HidHandle handle) override;
    bool GetAttributes(HidHandle handle, std::uint16_t& vendorId,
                       std::uint16_t& productId) override;
    CStringRequestResult GetIndexedString(HidHandle handle, std::uint32_t index, void* buffer,
                                          std::uint32_t size) override;
    EHidWrite WriteReport(HidHandle handle, const std::uint8_t* report,
                          std::uint32_t timeoutMs) override;
    bool ReadReport(HidHandle handle, std::uint8_t* report, std::uint32_t timeoutMs) override;
    bool RegisterDeviceNotifications(INotifyTarget* target) override;
    void UnregisterDeviceNotifications() override;

    // The notice window (for tests: they send it what the system would).
    CDeviceNoticeWindow& NoticeWindow() { return m_noticeWindow; }

private:
    // One open interface, used either for reading or for writing. Its completion record, event
    // and report buffer stay put while an I/O is pending.
    struct COpenInterface {
        HANDLE file = INVALID_HANDLE_VALUE;
        bool forReading = false;
        HANDLE event = nullptr;
        OVERLAPPED request = {};
        std::uint8_t report[kHidReportSize] = {};
        bool pending = false;  // a read is under way
        // An I/O was cancelled but never seen to end: the record is the system's until the
        // process ends. No further I/O goes through this handle.
        bool abandoned = false;
    };

    [[nodiscard]] COpenInterface* Find(HidHandle handle);
    // The device node of the interface named by `path`; false when the system has none.
    bool NodeOfInterface(const std::string& path, DeviceNode& node) const;
    // The node's device instance ID in upper case ("USB\VID_1209&PID_0007\5&2&0&2"); empty
    // when unknown.
    std::string DeviceIdOf(DeviceNode node) const;
    std::string LocationOf(DeviceNode node) const;
    // Takes the result of the pending read: true with the report copied when it succeeded.
    bool FinishRead(COpenInterface& open, std::uint8_t* report);
    // Cancels the I/O under way on the handle and waits at most waitMs for the system to end
    // it; false (and the record abandoned) when it did not.
    bool CancelAndWait(COpenInterface& open, DWORD waitMs);
    // Starts an I/O on the record: clears its completion record and event.
    void PrepareRequest(COpenInterface& open);

    CWinHidSystem m_realSystem;
    CWinHidSystem& m_system;
    HMODULE m_library = nullptr;  // HID.DLL, never unloaded
    HidGetHidGuidFn m_pfnGetHidGuid = nullptr;
    HidGetAttributesFn m_pfnGetAttributes = nullptr;
    HidGetIndexedStringFn m_pfnGetIndexedString = nullptr;
    std::once_flag m_loadOnce;
    bool m_loaded = false;
    GUID m_hidGuid = {};  // set once by Load
    // Guards the snapshot: two tablets' searches at once would release each other's.
    std::mutex m_enumerationMutex;
    HDEVINFO m_devInfo = INVALID_HANDLE_VALUE;
    mutable std::mutex m_mutex;  // guards m_open (the window thread opens, the worker reads)
    std::map<HidHandle, std::unique_ptr<COpenInterface>> m_open;
    // Records of I/Os that never ended; kept, never freed (see the header comment).
    std::vector<COpenInterface*> m_abandoned;
    CDeviceNoticeWindow m_noticeWindow;
    HDEVNOTIFY m_notification = nullptr;
};
