#pragma once
// CFakeWinHidSystem: a scripted Windows for the HID layer. HID interfaces are plain data; file
// handles are numbers of the fake; events are real events, so that waits behave as on Windows.
// Reads and writes are overlapped as the HID class driver does them: a read stays pending until
// the test delivers a report or the read is cancelled; a write ends at once, or, for a tablet
// that takes no reports, stays pending until cancelled. Every call is recorded. The three entry
// points of HID.DLL are functions of this fake, reached through GetProcAddress like the real ones.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "device/windows/WinHidSystem.h"

struct FakeWinInterface {
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    DWORD openError = ERROR_SUCCESS;  // last error of every open; ERROR_SUCCESS: opens
    DeviceNode node = 0;              // its node in the device tree; 0: none
};

// A node of the scripted device tree.
struct FakeDevNode {
    std::string id;  // device instance ID
    DeviceNode parent = 0;
    std::string locationPaths;  // the list of strings, each ended by '\0'; empty: none
    std::string locationInformation;
};

struct FakeCreateFile {
    std::string path;
    DWORD access = 0;
    DWORD share = 0;
    DWORD disposition = 0;
    DWORD flags = 0;
};

using FakeReport = std::vector<std::uint8_t>;

class CFakeWinHidSystem final : public CWinHidSystem {
public:
    explicit CFakeWinHidSystem(std::vector<FakeWinInterface> interfaces);
    ~CFakeWinHidSystem() override;

    // Script.
    bool m_libraryMissing = false;
    std::vector<FakeWinInterface> m_interfaces;
    // Writes stay pending until cancelled: a tablet that stopped taking output reports.
    bool m_writesHang = false;
    // CancelIoEx is accepted but the I/O never ends: a driver that ignores cancellation.
    bool m_cancelIgnored = false;
    // The device tree, by node.
    std::map<DeviceNode, FakeDevNode> m_nodes;

    // Waits for a pending write are held (the thread stays inside the write) until released.
    void HoldWriteWaits();
    void ReleaseWriteWaits();
    // Waits held so far.
    std::size_t HeldWriteWaits() const;
    // Time passes without waiting: a wait on an event that is not signalled returns a time-out
    // at once, after telling passTime how many milliseconds it stood for.
    void SkipWaits(std::function<void(DWORD)> passTime);

    // Hands a 65-byte input report to the interface: to its pending read, else queued.
    void DeliverReport(const std::string& path, const FakeReport& report);

    // Records (each copied under the fake's lock).
    std::vector<std::string> Loaded() const;
    std::vector<std::string> EntryPoints() const;
    std::vector<DWORD> ClassDevsFlags() const;
    std::vector<FakeCreateFile> Opens() const;
    // Events in order: "attributes <path> size=<n>", "string <path> <index> <size>",
    // "write <path> overlapped=<0|1>", "read <path>", "cancel <path>", "close <path>",
    // "register", "unregister", "destroy list".
    std::vector<std::string> Events() const;
    std::vector<FakeReport> Written() const;
    // File handles open now, and events not closed.
    std::size_t OpenFiles() const;
    std::size_t OpenEvents() const;
    // The last registration: its window and its filter.
    HWND NotifiedWindow() const;
    DEV_BROADCAST_DEVICEINTERFACE_A NotificationFilter() const;

    HMODULE LoadSystemLibrary(const char* name) override;
    FARPROC GetProcAddress(HMODULE module, const char* name) override;
    HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, const char* enumerator, HWND parent,
                                  DWORD flags) override;
    BOOL SetupDiEnumDeviceInterfaces(HDEVINFO list, SP_DEVINFO_DATA* device, const GUID* classGuid,
                                     DWORD index, SP_DEVICE_INTERFACE_DATA* data) override;
    BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO list, SP_DEVICE_INTERFACE_DATA* data,
                                          SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail,
                                          DWORD detailSize, DWORD* requiredSize,
                                          SP_DEVINFO_DATA* device) override;
    BOOL SetupDiDestroyDeviceInfoList(HDEVINFO list) override;
    HDEVINFO SetupDiCreateDeviceInfoList() override;
    BOOL SetupDiOpenDeviceInterfaceA(HDEVINFO list, const char* path,
                                     SP_DEVICE_INTERFACE_DATA* data) override;
    ConfigResult CmGetParent(DeviceNode* parent, DeviceNode node) override;
    ConfigResult CmGetDeviceId(DeviceNode node, char* buffer, ULONG length) override;
    ConfigResult CmGetNodeProperty(DeviceNode node, ULONG property, void* buffer,
                                   ULONG* length) override;
    // Lists made by SetupDiCreateDeviceInfoList and not destroyed.
    std::size_t OpenLists() const;
    HANDLE CreateFileA(const char* path, DWORD access, DWORD share, DWORD disposition,
                       DWORD flags) override;
    BOOL CloseHandle(HANDLE handle) override;
    BOOL WriteFile(HANDLE file, const void* bytes, DWORD size, DWORD* written,
                   OVERLAPPED* overlapped) override;
    BOOL ReadFile(HANDLE file, void* bytes, DWORD size, DWORD* read,
                  OVERLAPPED* overlapped) override;
    BOOL GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* transferred,
                             BOOL wait) override;
    BOOL CancelIoEx(HANDLE file, OVERLAPPED* overlapped) override;
    HANDLE CreateEventA(BOOL manualReset, BOOL initialState) override;
    DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) override;
    HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, void* filter, DWORD flags) override;
    BOOL UnregisterDeviceNotification(HDEVNOTIFY notification) override;

    // The HID.DLL entry points, on the fake that is current (the one built last).
    static void __stdcall GetHidGuid(GUID* guid);
    static BOOLEAN __stdcall GetAttributes(HANDLE device, HIDD_ATTRIBUTES* attributes);
    static BOOLEAN __stdcall GetIndexedString(HANDLE device, ULONG index, PVOID buffer,
                                              ULONG length);

    // The class identifier the fake's HidD_GetHidGuid gives.
    static const GUID kHidGuid;

private:
    struct CFile {
        std::size_t interfaceIndex = 0;
        bool overlapped = false;
        OVERLAPPED* pendingRead = nullptr;
        std::uint8_t* pendingBuffer = nullptr;
        OVERLAPPED* pendingWrite = nullptr;
    };
    bool IsPendingWriteEvent(HANDLE event) const;
    void Note(std::string event);
    const std::string& PathOf(HANDLE file) const;

    mutable std::mutex m_mutex;
    std::vector<std::string> m_loaded;
    std::vector<std::string> m_entryPoints;
    std::vector<DWORD> m_classDevsFlags;
    std::vector<FakeCreateFile> m_opens;
    std::vector<std::string> m_events;
    std::vector<FakeReport> m_written;
    std::map<std::uintptr_t, CFile> m_files;
    std::map<std::string, std::deque<FakeReport>> m_queued;
    std::vector<HANDLE> m_eventHandles;
    std::uintptr_t m_nextFile = 0x100;
    std::size_t m_openLists = 0;
    HWND m_notifiedWindow = nullptr;
    bool m_holdWriteWaits = false;
    std::size_t m_heldWriteWaits = 0;
    std::condition_variable m_released;
    std::function<void(DWORD)> m_passTime;
    DEV_BROADCAST_DEVICEINTERFACE_A m_filter = {};
};
