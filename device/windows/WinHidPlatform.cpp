/*
 * HID interfaces are listed, opened, read and written here through the Windows calls wrapped by
 * m_system. Load must succeed before an enumeration, and it also fills the class identifier used
 * to register for device notices. Open puts a record with its own event and request into m_open,
 * and reads and writes find that record by handle. A read may stay pending from one ReadReport to
 * the next, while a write is completed or cancelled within its call. A request that does not end
 * even after cancellation marks its record abandoned, and Close then keeps the memory instead of
 * freeing it.
 */
#include "device/windows/WinHidPlatform.h"

#include <cstring>
#include <vector>

#include "device/windows/WinInterfacePath.h"

namespace {

// A sharing violation counts as Denied because another program's exclusive hold on the interface
// is reported that way.
HidOpenError OpenErrorOf(DWORD code) {
    switch (code) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return HidOpenError::Denied;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEV_NOT_EXIST:
            return HidOpenError::Missing;
        case ERROR_BUSY:
        case ERROR_TOO_MANY_OPEN_FILES:
            return HidOpenError::Busy;
        default:
            return HidOpenError::Other;
    }
}

template <typename Fn>
Fn EntryPoint(CWinHidSystem& system, HMODULE library, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(system.GetProcAddress(library, name)));
}

}  // namespace

// A null argument selects the object's own m_realSystem; otherwise the calls go through the object
// passed in.
CWinHidPlatform::CWinHidPlatform(CWinHidSystem* system)
    : m_system(system != nullptr ? *system : m_realSystem) {}

CWinHidPlatform::~CWinHidPlatform() {
    // Notices stop first, so the target hears nothing while the handles are being closed.
    UnregisterDeviceNotifications();
    std::vector<HidHandle> open;
    {
        std::lock_guard lock(m_mutex);
        // The handles are copied out because Close locks m_mutex itself and erases from m_open,
        // which would break a loop over the map.
        for (const auto& entry : m_open) open.push_back(entry.first);
    }
    for (HidHandle handle : open) Close(handle);
    EndEnumeration();
}

bool CWinHidPlatform::Load() {
    // Every device object loads its platform; they may be made while another tablet's worker
    // already searches, so the entry points and the class identifier are written once only.
    std::call_once(m_loadOnce, [this] {
        m_library = m_system.LoadSystemLibrary(kHidLibraryName);
        if (m_library == nullptr) return;
        m_pfnGetHidGuid = EntryPoint<HidGetHidGuidFn>(m_system, m_library, "HidD_GetHidGuid");
        m_pfnGetAttributes =
            EntryPoint<HidGetAttributesFn>(m_system, m_library, "HidD_GetAttributes");
        m_pfnGetIndexedString =
            EntryPoint<HidGetIndexedStringFn>(m_system, m_library, "HidD_GetIndexedString");
        // All three entry points must be present. The outcome of the first call is kept, so a
        // failed load is not tried again.
        m_loaded = m_pfnGetHidGuid != nullptr && m_pfnGetAttributes != nullptr &&
                   m_pfnGetIndexedString != nullptr;
        if (m_loaded) m_pfnGetHidGuid(&m_hidGuid);
    });
    return m_loaded;
}

bool CWinHidPlatform::BeginEnumeration() {
    // Only one device list is held in m_devInfo; a list left from before is released first, or its
    // handle would be lost.
    EndEnumeration();
    if (!m_loaded) return false;
    m_devInfo = m_system.SetupDiGetClassDevsA(&m_hidGuid, nullptr, nullptr, kPresentInterfaces);
    return m_devInfo != INVALID_HANDLE_VALUE;
}

bool CWinHidPlatform::GetInterfacePath(std::uint32_t index, std::string& path) {
    if (m_devInfo == INVALID_HANDLE_VALUE) return false;
    SP_DEVICE_INTERFACE_DATA data = {};
    data.cbSize = sizeof data;
    // An index past the last interface fails here, and that ends the loop in EnumerateInterfaces.
    if (!m_system.SetupDiEnumDeviceInterfaces(m_devInfo, nullptr, &m_hidGuid, index, &data)) {
        return false;
    }
    // First the size the detail record needs, then the record with the path.
    DWORD required = 0;
    (void)m_system.SetupDiGetDeviceInterfaceDetailA(m_devInfo, &data, nullptr, 0, &required,
                                                    nullptr);
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) return false;
    std::vector<std::uint8_t> storage(required + 1, 0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
    // SetupAPI expects the size of the fixed structure here, not that of the whole buffer, which
    // is passed as a separate argument.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!m_system.SetupDiGetDeviceInterfaceDetailA(m_devInfo, &data, detail, required, nullptr,
                                                   nullptr)) {
        return false;
    }
    const std::size_t offset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    // The path starts after the 4-byte cbSize, so a required size of 104 allows at most 100
    // characters; the search for the terminator never goes beyond the record.
    path.assign(detail->DevicePath, strnlen(detail->DevicePath, required - offset));
    return true;
}

bool CWinHidPlatform::EnumerateInterfaces(std::vector<HidInterfaceInfo>& interfaces) {
    interfaces.clear();
    // m_devInfo is shared by the three enumeration steps, so two threads must not list at the same
    // time. The result is cleared beforehand and stays empty when the list cannot be opened.
    std::lock_guard lock(m_enumerationMutex);
    if (!BeginEnumeration()) return false;
    std::string path;
    for (std::uint32_t index = 0; GetInterfacePath(index, path); ++index) {
        HidInterfaceInfo listed = InterfaceOfWindowsPath(path);
        listed.usbPort = UsbPortOf(path);
        interfaces.push_back(std::move(listed));
    }
    EndEnumeration();
    return true;
}

void CWinHidPlatform::EndEnumeration() {
    if (m_devInfo == INVALID_HANDLE_VALUE) return;
    m_system.SetupDiDestroyDeviceInfoList(m_devInfo);
    m_devInfo = INVALID_HANDLE_VALUE;
}

// Opens the interface by its path in a temporary list of its own, so the enumeration in m_devInfo
// is not disturbed while EnumerateInterfaces asks for ports. The node is written only when true is
// returned, and the temporary list is destroyed on success and failure alike.
bool CWinHidPlatform::NodeOfInterface(const std::string& path, DeviceNode& node) const {
    const HDEVINFO list = m_system.SetupDiCreateDeviceInfoList();
    if (list == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    SP_DEVICE_INTERFACE_DATA data = {};
    data.cbSize = sizeof data;
    if (m_system.SetupDiOpenDeviceInterfaceA(list, path.c_str(), &data)) {
        DWORD required = 0;
        (void)m_system.SetupDiGetDeviceInterfaceDetailA(list, &data, nullptr, 0, &required,
                                                        nullptr);
        if (required >= sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
            std::vector<std::uint8_t> storage(required + 1, 0);
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
            SP_DEVINFO_DATA device = {};
            device.cbSize = sizeof device;
            // The detail record is requested only for what comes with it: the last argument
            // receives the device that owns the interface, and its DevInst is the node.
            if (m_system.SetupDiGetDeviceInterfaceDetailA(list, &data, detail, required, nullptr,
                                                          &device)) {
                node = device.DevInst;
                found = true;
            }
        }
    }
    m_system.SetupDiDestroyDeviceInfoList(list);
    return found;
}

std::string CWinHidPlatform::DeviceIdOf(DeviceNode node) const {
    char id[kDeviceIdLength + 1] = {};
    if (m_system.CmGetDeviceId(node, id, kDeviceIdLength) != kConfigSuccess) return {};
    std::string text(id, strnlen(id, kDeviceIdLength));
    // Upper case lets UsbPortOf compare prefixes and markers directly: "usb\vid_1234" becomes
    // "USB\VID_1234".
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string CWinHidPlatform::LocationOf(DeviceNode node) const {
    // The location paths are preferred; the single text is asked for only when they cannot be read
    // or are empty. The buffer is zeroed anew for each property, so nothing of a failed query
    // remains.
    for (const ULONG property : {kNodeLocationPaths, kNodeLocationInformation}) {
        char text[kLocationLength + 2] = {};
        ULONG length = kLocationLength;
        if (m_system.CmGetNodeProperty(node, property, text, &length) != kConfigSuccess) continue;
        // The paths are a list of strings: the first names the place.
        const std::string location(text, strnlen(text, kLocationLength));
        if (!location.empty()) return location;
    }
    return {};
}

// Climbs from the interface's node to the USB device and returns the place of that device, or an
// empty string when there is none. For a composite device the steps may be "HID\...", then
// "USB\VID_1234&PID_5678&MI_01\...", then "USB\VID_1234&PID_5678\...": the first two are passed
// over and the third supplies the location. Interfaces of one device thus get the same port.
std::string CWinHidPlatform::UsbPortOf(const std::string& path) const {
    DeviceNode node = 0;
    if (!NodeOfInterface(path, node)) return {};
    // HID interface (one per top-level collection), USB interface of a composite device, USB
    // device: a few steps at most.
    for (int step = 0; step < kTreeSteps; ++step) {
        // The parent is taken before any test, so the identifier of the starting node itself is
        // never examined.
        DeviceNode parent = 0;
        if (m_system.CmGetParent(&parent, node) != kConfigSuccess) return {};
        node = parent;
        const std::string id = DeviceIdOf(node);
        if (id.rfind("HID\\", 0) == 0) continue;
        if (id.rfind("USB\\", 0) != 0) return {};  // Bluetooth, a virtual bus, the root
        if (id.find("&MI_") != std::string::npos) continue;
        return LocationOf(node);
    }
    return {};
}

HidHandle CWinHidPlatform::Open(const std::string& path, HidOpenMode mode, HidOpenError* error) {
    // Both handles are overlapped, so that every read and every write can be waited for with a
    // time-out and cancelled.
    const HANDLE file = m_system.CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                                             FILE_FLAG_OVERLAPPED);
    if (file == INVALID_HANDLE_VALUE || file == nullptr) {
        // The error code must be read before any other system call can replace it.
        if (error != nullptr) *error = OpenErrorOf(GetLastError());
        return kNoHandle;
    }
    auto open = std::make_unique<COpenInterface>();
    open->file = file;
    // Fixes the direction for the life of the handle: WriteReport refuses a reading handle and
    // ReadReport refuses any other.
    open->forReading = mode == HidOpenMode::Read;
    // Manual reset: the event stays signalled once the I/O has ended, however many times it is
    // waited for.
    open->event = m_system.CreateEventA(TRUE, FALSE);
    if (open->event == nullptr) {
        if (error != nullptr) *error = HidOpenError::Other;
        // The file is not yet in m_open, so Close could not find it later; it has to be released
        // here.
        m_system.CloseHandle(file);
        return kNoHandle;
    }
    // The file handle's own value serves as the key, which is why GetAttributes and
    // GetIndexedString can cast it back without a lookup.
    const auto handle = reinterpret_cast<HidHandle>(file);
    std::lock_guard lock(m_mutex);
    m_open[handle] = std::move(open);
    return handle;
}

// The lock covers the lookup alone. The returned pointer is valid only until Close takes the
// record out of the map, so a handle must not be closed while a call is still using it.
CWinHidPlatform::COpenInterface* CWinHidPlatform::Find(HidHandle handle) {
    std::lock_guard lock(m_mutex);
    const auto found = m_open.find(handle);
    return found == m_open.end() ? nullptr : found->second.get();
}

void CWinHidPlatform::Close(HidHandle handle) {
    std::unique_ptr<COpenInterface> open;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_open.find(handle);
        if (found == m_open.end()) return;
        // The record leaves the map before the wait: later lookups no longer find it, a second
        // Close of the handle does nothing, and m_mutex is free while the cancellation is awaited.
        open = std::move(found->second);
        m_open.erase(found);
    }
    // The read may have been started by another thread (the worker): CancelIoEx reaches it.
    if (open->pending) (void)CancelAndWait(*open, kCancelWaitMs);
    m_system.CloseHandle(open->file);
    if (open->abandoned) {
        // The system may still write into the record and signal its event: both stay.
        std::lock_guard lock(m_mutex);
        m_abandoned.push_back(open.release());
        return;
    }
    m_system.CloseHandle(open->event);
}

// True means that the request has ended, whether by cancellation or by completing just before it;
// the caller learns which from GetOverlappedResult. The result of CancelIoEx is ignored because it
// also fails when nothing is left to cancel, and then the event is already signalled.
bool CWinHidPlatform::CancelAndWait(COpenInterface& open, DWORD waitMs) {
    (void)m_system.CancelIoEx(open.file, &open.request);
    open.pending = false;
    if (m_system.WaitForSingleObject(open.event, waitMs) == WAIT_OBJECT_0) return true;
    // The system may still use the request and its buffer, so from here on reads and writes on
    // this record are refused.
    open.abandoned = true;
    return false;
}

// May be called only when no request is running on the record, since it overwrites the structure
// that the system works with. The event is of the manual kind and would otherwise still show the
// end of the previous request.
void CWinHidPlatform::PrepareRequest(COpenInterface& open) {
    std::memset(&open.request, 0, sizeof open.request);
    open.request.hEvent = open.event;
    ResetEvent(open.event);
}

bool CWinHidPlatform::GetAttributes(HidHandle handle, std::uint16_t& vendorId,
                                    std::uint16_t& productId) {
    if (handle == kNoHandle || m_pfnGetAttributes == nullptr) return false;
    HIDD_ATTRIBUTES attributes = {};
    attributes.Size = sizeof attributes;
    // 4 bytes of size and three 2-byte numbers make 10, padded to 12 for the alignment of the
    // first field.
    static_assert(sizeof(HIDD_ATTRIBUTES) == 12, "the attribute record of HID.DLL");
    if (!m_pfnGetAttributes(reinterpret_cast<HANDLE>(handle), &attributes)) return false;
    vendorId = attributes.VendorID;
    productId = attributes.ProductID;
    return true;
}

CStringRequestResult CWinHidPlatform::GetIndexedString(HidHandle handle, std::uint32_t index,
                                                       void* buffer, std::uint32_t size) {
    // HID.DLL cannot tell a request that never left from one left unanswered: unsent stays empty.
    if (handle == kNoHandle || m_pfnGetIndexedString == nullptr || buffer == nullptr) {
        return {};
    }
    return {m_pfnGetIndexedString(reinterpret_cast<HANDLE>(handle), index, buffer, size) != 0, {}};
}

EHidWrite CWinHidPlatform::WriteReport(HidHandle handle, const std::uint8_t* report,
                                       std::uint32_t timeoutMs) {
    COpenInterface* open = Find(handle);
    if (open == nullptr || open->forReading) return EHidWrite::Failed;
    // A handle whose last write never ended takes no more: that write's time-out still holds.
    if (open->abandoned) return EHidWrite::TimedOut;
    // The report is copied into the record: the system reads it until the write has ended.
    std::memcpy(open->report, report, kHidReportSize);
    PrepareRequest(*open);
    bool timedOut = false;
    DWORD written = 0;
    if (!m_system.WriteFile(open->file, open->report, static_cast<DWORD>(kHidReportSize), &written,
                            &open->request)) {
        // Any other error means that no request was started, so there is nothing to wait for or
        // cancel.
        if (GetLastError() != ERROR_IO_PENDING) return EHidWrite::Failed;
        if (m_system.WaitForSingleObject(open->event, timeoutMs) != WAIT_OBJECT_0) {
            // Not taken within its time: cancelled, and waited for until the system has ended
            // it. A write that ended just before its cancellation still counts below.
            timedOut = true;
            if (!CancelAndWait(*open, kWriteCancelWaitMs)) {
                // Leaves a defined error code for a caller that asks GetLastError, in place of
                // whatever the cancellation left behind.
                SetLastError(ERROR_TIMEOUT);
                return EHidWrite::TimedOut;
            }
        }
    }
    written = 0;
    // The request has ended by now, so the result is fetched without waiting. A short write is no
    // success: 64 of 65 bytes count as Failed.
    const bool ok = m_system.GetOverlappedResult(open->file, &open->request, &written, FALSE) &&
                    written == kHidReportSize;
    if (ok) return EHidWrite::Written;
    return timedOut ? EHidWrite::TimedOut : EHidWrite::Failed;
}

// Called once the event is signalled. Pending is cleared whatever the outcome, so the next
// ReadReport starts a new request; on failure the caller's buffer is left untouched.
bool CWinHidPlatform::FinishRead(COpenInterface& open, std::uint8_t* report) {
    DWORD transferred = 0;
    const BOOL ok = m_system.GetOverlappedResult(open.file, &open.request, &transferred, FALSE);
    open.pending = false;
    if (!ok || transferred == 0) return false;
    // A device without numbered reports still delivers report ID 0 first: 65 bytes.
    std::memcpy(report, open.report, kHidReportSize);
    return true;
}

// Waits for one report but does not cancel the read when the time runs out. With a time-out of 100
// ms and a report arriving after 250 ms, two successive calls return false and the third picks up
// the same request and delivers the report.
bool CWinHidPlatform::ReadReport(HidHandle handle, std::uint8_t* report, std::uint32_t timeoutMs) {
    COpenInterface* open = Find(handle);
    if (open == nullptr || !open->forReading || open->abandoned) return false;
    if (!open->pending) {
        PrepareRequest(*open);
        open->report[0] = 0;
        DWORD read = 0;
        if (!m_system.ReadFile(open->file, open->report, static_cast<DWORD>(kHidReportSize), &read,
                               &open->request)) {
            if (GetLastError() != ERROR_IO_PENDING) return false;
        }
        // Set also when ReadFile completed at once: the event is then already signalled, the wait
        // below returns immediately, and FinishRead handles both cases.
        open->pending = true;
    }
    if (m_system.WaitForSingleObject(open->event, timeoutMs) != WAIT_OBJECT_0) {
        // Still pending: left running for the next call (see the header).
        return false;
    }
    return FinishRead(*open, report);
}

bool CWinHidPlatform::RegisterDeviceNotifications(INotifyTarget* target) {
    // A repeated call replaces the earlier registration instead of adding a second one.
    UnregisterDeviceNotifications();
    const HWND window = m_noticeWindow.Start();
    if (window == nullptr) return false;
    // The target is in place before the system can send the first message, and is withdrawn below
    // if the registration fails.
    m_noticeWindow.SetTarget(target);
    DEV_BROADCAST_DEVICEINTERFACE_A filter = {};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    // Limits the messages to HID interfaces. The identifier is written by Load, which must
    // therefore have succeeded before.
    filter.dbcc_classguid = m_hidGuid;
    m_notification =
        m_system.RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (m_notification == nullptr) m_noticeWindow.SetTarget(nullptr);
    return m_notification != nullptr;
}

void CWinHidPlatform::UnregisterDeviceNotifications() {
    // Clearing the target comes first and happens even without a registration: a message still
    // queued in the window is then dropped, and the former target receives nothing after this
    // call. The window and its thread stay for a later registration.
    m_noticeWindow.SetTarget(nullptr);
    if (m_notification == nullptr) return;
    m_system.UnregisterDeviceNotification(m_notification);
    m_notification = nullptr;
}
