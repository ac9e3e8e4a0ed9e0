#pragma once
// CWinHidPlatform: IHidPlatform on Windows.
//   load          HID.DLL at run time, with HidD_GetHidGuid, HidD_GetAttributes and
//                 HidD_GetIndexedString
//   enumeration   SetupAPI: the present interfaces of the HID class, their paths
//   open          CreateFileA, read and write access, shared; the write handle synchronous, the
//                 read handle overlapped
//   attributes    HidD_GetAttributes; the switch request HidD_GetIndexedString
//   reports       65-byte WriteFile; ReadFile overlapped, waited for within the time-out
//   notices       RegisterDeviceNotificationA on a message-only window (CDeviceNoticeWindow)
// Every system call goes through CWinHidSystem, so tests run it on a scripted system.
//
// A read that times out stays pending: the report that completes it after the time-out is the
// next call's, so a report arriving just too late is delivered, not dropped. Only closing the
// handle cancels it, and Close waits until the system has ended it before the buffer goes.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "device/HidPlatform.h"
#include "device/windows/DeviceNoticeWindow.h"
#include "device/windows/WinHidSystem.h"

constexpr const char* kHidLibraryName = "HID.DLL";
// SetupDiGetClassDevsA: present devices (DIGCF_PRESENT), device interfaces
// (DIGCF_DEVICEINTERFACE).
constexpr DWORD kPresentInterfaces = 0x12;
// How long Close waits for a cancelled read to end before it closes the handle anyway.
constexpr DWORD kCancelWaitMs = 1000;

class CWinHidPlatform : public IHidPlatform {
public:
    // system: the Windows calls; the default is the real system.
    explicit CWinHidPlatform(CWinHidSystem* system = nullptr);
    ~CWinHidPlatform() override;

    bool Load() override;
    bool BeginEnumeration() override;
    bool GetInterfacePath(std::uint32_t index, std::string& path) override;
    void EndEnumeration() override;
    HidHandle Open(const std::string& path, HidOpenMode mode, HidOpenError* error) override;
    void Close(HidHandle handle) override;
    bool GetAttributes(HidHandle handle, std::uint16_t& vendorId,
                       std::uint16_t& productId) override;
    bool GetIndexedString(HidHandle handle, std::uint32_t index, void* buffer,
                          std::uint32_t size) override;
    bool WriteReport(HidHandle handle, const std::uint8_t* report,
                     std::uint32_t timeoutMs) override;
    bool ReadReport(HidHandle handle, std::uint8_t* report, std::uint32_t timeoutMs) override;
    bool RegisterDeviceNotifications(INotifyTarget* target) override;
    void UnregisterDeviceNotifications() override;

    // The notice window (for tests: they send it what the system would).
    CDeviceNoticeWindow& NoticeWindow() { return m_noticeWindow; }

private:
    // One open interface. The read state belongs to an overlapped handle: its completion
    // record, event and report buffer stay put while a read is pending.
    struct COpenInterface {
        HANDLE file = INVALID_HANDLE_VALUE;
        bool overlapped = false;
        HANDLE event = nullptr;
        OVERLAPPED request = {};
        std::uint8_t report[kHidReportSize] = {};
        bool pending = false;
    };

    [[nodiscard]] COpenInterface* Find(HidHandle handle);
    // Takes the result of the pending read: true with the report copied when it succeeded.
    bool FinishRead(COpenInterface& open, std::uint8_t* report);
    void CancelPendingRead(COpenInterface& open);

    CWinHidSystem m_realSystem;
    CWinHidSystem& m_system;
    HMODULE m_library = nullptr;  // HID.DLL, never unloaded
    HidGetHidGuidFn m_pfnGetHidGuid = nullptr;
    HidGetAttributesFn m_pfnGetAttributes = nullptr;
    HidGetIndexedStringFn m_pfnGetIndexedString = nullptr;
    GUID m_hidGuid = {};
    HDEVINFO m_devInfo = INVALID_HANDLE_VALUE;
    std::mutex m_mutex;  // guards m_open (the window thread opens, the worker reads)
    std::map<HidHandle, std::unique_ptr<COpenInterface>> m_open;
    CDeviceNoticeWindow m_noticeWindow;
    HDEVNOTIFY m_notification = nullptr;
};
