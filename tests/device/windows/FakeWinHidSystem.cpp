/*
 * Answers the HID layer's system calls from scripted data and logs them for the tests. An
 * enumerated or opened interface is carried as its index in the Reserved field of the caller's
 * record, from which the detail call finds its path and device node. A read or write marks its
 * OVERLAPPED as pending; the call itself, a delivered report or a cancellation then sets the final
 * status and signals the event, and GetOverlappedResult translates that status. One mutex guards
 * the handles and records; the private helpers expect it to be held already.
 */
#include "FakeWinHidSystem.h"

#include <cstring>

namespace {

// The HID.DLL entry points are static and get no object, so they find the fake here. GetAttributes
// and GetIndexedString dereference it unchecked: a fake must be alive when they are called.
CFakeWinHidSystem* g_current = nullptr;

// Handles that stand for nothing in the system: the fake only compares them, so they must not
// reach the real API.
const HMODULE kFakeLibrary = reinterpret_cast<HMODULE>(std::uintptr_t{0x5000});
const HDEVINFO kFakeList = reinterpret_cast<HDEVINFO>(std::uintptr_t{0x6000});
// Shared by all lists from SetupDiCreateDeviceInfoList; m_openLists counts how many are
// outstanding.
const HDEVINFO kFakeOpenList = reinterpret_cast<HDEVINFO>(std::uintptr_t{0x6100});
const HDEVNOTIFY kFakeNotification = reinterpret_cast<HDEVNOTIFY>(std::uintptr_t{0x7000});

// OVERLAPPED::Internal as the system keeps it: the status of the request.
constexpr ULONG_PTR kPending = 0x103;    // STATUS_PENDING
// Set by CancelIoEx; GetOverlappedResult reports it as ERROR_OPERATION_ABORTED.
constexpr ULONG_PTR kCancelled = 0x120;  // STATUS_CANCELLED

}  // namespace

const GUID CFakeWinHidSystem::kHidGuid = {
    0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

CFakeWinHidSystem::CFakeWinHidSystem(std::vector<FakeWinInterface> interfaces)
    : m_interfaces(std::move(interfaces)) {
    g_current = this;
}

// Closes the real events the code under test left open. The current fake is cleared only if it is
// this one, so destroying an older fake leaves a newer one in place.
CFakeWinHidSystem::~CFakeWinHidSystem() {
    for (HANDLE event : m_eventHandles) ::CloseHandle(event);
    if (g_current == this) g_current = nullptr;
}

// Call with m_mutex held. It takes no lock itself, because std::mutex is not recursive and the
// callers already own it.
void CFakeWinHidSystem::Note(std::string event) {
    m_events.push_back(std::move(event));
}

// Call with m_mutex held. A handle that is not open gives "?", which is static so that the
// returned reference stays valid.
const std::string& CFakeWinHidSystem::PathOf(HANDLE file) const {
    static const std::string kUnknown = "?";
    const auto found = m_files.find(reinterpret_cast<std::uintptr_t>(file));
    return found == m_files.end() ? kUnknown : m_interfaces[found->second.interfaceIndex].path;
}

// The report goes to one reader only: the open handle with the lowest number that has a read
// pending on this path. It may hold at most 65 bytes, the buffer size ReadFile insists on.
void CFakeWinHidSystem::DeliverReport(const std::string& path, const FakeReport& report) {
    std::lock_guard lock(m_mutex);
    for (auto& [id, file] : m_files) {
        if (m_interfaces[file.interfaceIndex].path != path || file.pendingRead == nullptr) continue;
        std::memcpy(file.pendingBuffer, report.data(), report.size());
        file.pendingRead->InternalHigh = report.size();
        // Status 0 is what GetOverlappedResult takes as success; it is set before the event wakes
        // the reader.
        file.pendingRead->Internal = 0;
        ::SetEvent(file.pendingRead->hEvent);
        // The OVERLAPPED and buffer belong to the reader, who may reuse or free them once the read
        // has ended, so the pointer is dropped here.
        file.pendingRead = nullptr;
        return;
    }
    // Queued by path, not by handle: the report outlives a close and goes to the next read on that
    // interface.
    m_queued[path].push_back(report);
}

void CFakeWinHidSystem::HoldWriteWaits() {
    std::lock_guard lock(m_mutex);
    m_holdWriteWaits = true;
}

void CFakeWinHidSystem::ReleaseWriteWaits() {
    {
        // The inner block ends the lock before the notification, so that woken threads can take
        // the mutex at once.
        std::lock_guard lock(m_mutex);
        m_holdWriteWaits = false;
    }
    m_released.notify_all();
}

std::size_t CFakeWinHidSystem::HeldWriteWaits() const {
    std::lock_guard lock(m_mutex);
    // A running total: it does not go down when waits are released.
    return m_heldWriteWaits;
}

// An empty function brings back real waiting.
void CFakeWinHidSystem::SkipWaits(std::function<void(DWORD)> passTime) {
    std::lock_guard lock(m_mutex);
    m_passTime = std::move(passTime);
}

// Call with m_mutex held. Only writes left pending by m_writesHang match; the event of a pending
// read does not.
bool CFakeWinHidSystem::IsPendingWriteEvent(HANDLE event) const {
    for (const auto& [id, file] : m_files) {
        if (file.pendingWrite != nullptr && file.pendingWrite->hEvent == event) return true;
    }
    return false;
}

std::vector<std::string> CFakeWinHidSystem::Loaded() const {
    std::lock_guard lock(m_mutex);
    return m_loaded;
}
std::vector<std::string> CFakeWinHidSystem::EntryPoints() const {
    std::lock_guard lock(m_mutex);
    return m_entryPoints;
}
std::vector<DWORD> CFakeWinHidSystem::ClassDevsFlags() const {
    std::lock_guard lock(m_mutex);
    return m_classDevsFlags;
}
std::vector<FakeCreateFile> CFakeWinHidSystem::Opens() const {
    std::lock_guard lock(m_mutex);
    return m_opens;
}
std::vector<std::string> CFakeWinHidSystem::Events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}
std::vector<FakeReport> CFakeWinHidSystem::Written() const {
    std::lock_guard lock(m_mutex);
    return m_written;
}
std::size_t CFakeWinHidSystem::OpenFiles() const {
    std::lock_guard lock(m_mutex);
    return m_files.size();
}
std::size_t CFakeWinHidSystem::OpenEvents() const {
    std::lock_guard lock(m_mutex);
    return m_eventHandles.size();
}
HWND CFakeWinHidSystem::NotifiedWindow() const {
    std::lock_guard lock(m_mutex);
    return m_notifiedWindow;
}
DEV_BROADCAST_DEVICEINTERFACE_A CFakeWinHidSystem::NotificationFilter() const {
    std::lock_guard lock(m_mutex);
    return m_filter;
}

HMODULE CFakeWinHidSystem::LoadSystemLibrary(const char* name) {
    std::lock_guard lock(m_mutex);
    // Recorded before the outcome is decided, so failed loads are counted too.
    m_loaded.push_back(name);
    if (m_libraryMissing) {
        ::SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return kFakeLibrary;
}

FARPROC CFakeWinHidSystem::GetProcAddress(HMODULE module, const char* name) {
    std::lock_guard lock(m_mutex);
    m_entryPoints.push_back(name);
    if (module != kFakeLibrary) return nullptr;
    const std::string entry = name;
    // The three functions differ in signature, so they pass through void* to FARPROC. An unknown
    // name leaves it null.
    void* function = nullptr;
    if (entry == "HidD_GetHidGuid") function = reinterpret_cast<void*>(&GetHidGuid);
    if (entry == "HidD_GetAttributes") function = reinterpret_cast<void*>(&GetAttributes);
    if (entry == "HidD_GetIndexedString") function = reinterpret_cast<void*>(&GetIndexedString);
    return reinterpret_cast<FARPROC>(function);
}

HDEVINFO CFakeWinHidSystem::SetupDiGetClassDevsA(const GUID* classGuid, const char*, HWND,
                                                 DWORD flags) {
    std::lock_guard lock(m_mutex);
    m_classDevsFlags.push_back(flags);
    if (classGuid == nullptr || !IsEqualGUID(*classGuid, kHidGuid)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return kFakeList;
}

// With three interfaces, indexes 0 to 2 succeed and 3 ends the enumeration. A wrong list or an
// unset cbSize gives the same error, so to the caller it looks like an empty bus.
BOOL CFakeWinHidSystem::SetupDiEnumDeviceInterfaces(HDEVINFO list, SP_DEVINFO_DATA*, const GUID*,
                                                    DWORD index, SP_DEVICE_INTERFACE_DATA* data) {
    std::lock_guard lock(m_mutex);
    if (list != kFakeList || data == nullptr || data->cbSize != sizeof *data ||
        index >= m_interfaces.size()) {
        ::SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    data->Reserved = index;
    return TRUE;
}

// Supports the usual two calls: the first, without a buffer, fails with ERROR_INSUFFICIENT_BUFFER
// but gives the size; the second fills the buffer.
BOOL CFakeWinHidSystem::SetupDiGetDeviceInterfaceDetailA(HDEVINFO list,
                                                         SP_DEVICE_INTERFACE_DATA* data,
                                                         SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail,
                                                         DWORD detailSize, DWORD* requiredSize,
                                                         SP_DEVINFO_DATA* device) {
    std::lock_guard lock(m_mutex);
    if ((list != kFakeList && list != kFakeOpenList) || data == nullptr ||
        data->Reserved >= m_interfaces.size()) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string& path = m_interfaces[data->Reserved].path;
    // The path starts after the 4-byte cbSize, so a path of 60 characters needs 4 + 60 + 1 = 65
    // bytes.
    const DWORD needed = static_cast<DWORD>(
        offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
    if (requiredSize != nullptr) *requiredSize = needed;
    if (detail == nullptr || detailSize < needed) {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // cbSize must be the size of the fixed structure, not of the whole buffer allocated for the
    // path.
    if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
        ::SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    std::memcpy(detail->DevicePath, path.c_str(), path.size() + 1);
    if (device != nullptr) {
        if (device->cbSize != sizeof *device) {
            ::SetLastError(ERROR_INVALID_USER_BUFFER);
            return FALSE;
        }
        // The node is the key into m_nodes with which the caller starts its climb through the
        // device tree.
        device->DevInst = m_interfaces[data->Reserved].node;
    }
    return TRUE;
}

// The two kinds of list leave different events, so tests can match enumeration snapshots alone by
// "destroy list". Destroying more created lists than were made fails.
BOOL CFakeWinHidSystem::SetupDiDestroyDeviceInfoList(HDEVINFO list) {
    std::lock_guard lock(m_mutex);
    if (list == kFakeOpenList) {
        Note("destroy open list");
        if (m_openLists == 0) return FALSE;
        --m_openLists;
        return TRUE;
    }
    Note("destroy list");
    return list == kFakeList;
}

HDEVINFO CFakeWinHidSystem::SetupDiCreateDeviceInfoList() {
    std::lock_guard lock(m_mutex);
    ++m_openLists;
    return kFakeOpenList;
}

BOOL CFakeWinHidSystem::SetupDiOpenDeviceInterfaceA(HDEVINFO list, const char* path,
                                                    SP_DEVICE_INTERFACE_DATA* data) {
    std::lock_guard lock(m_mutex);
    Note(std::string("open interface ") + path);
    if (list != kFakeOpenList || data == nullptr || data->cbSize != sizeof *data) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Interface paths name the same interface whatever their letter case.
    for (std::size_t i = 0; i < m_interfaces.size(); ++i) {
        if (lstrcmpiA(m_interfaces[i].path.c_str(), path) != 0) continue;
        // The same index that enumeration stores, so the detail call works on either kind of list.
        data->Reserved = i;
        return TRUE;
    }
    ::SetLastError(ERROR_NO_SUCH_DEVICE_INTERFACE);
    return FALSE;
}

ConfigResult CFakeWinHidSystem::CmGetParent(DeviceNode* parent, DeviceNode node) {
    std::lock_guard lock(m_mutex);
    const auto found = m_nodes.find(node);
    // Parent 0 marks the top of the tree. A parent number that is itself absent from m_nodes is
    // still returned; asking for its ID then fails, which is how a node that has left the tree is
    // scripted.
    if (found == m_nodes.end() || found->second.parent == 0) return kConfigFailure;
    *parent = found->second.parent;
    return kConfigSuccess;
}

ConfigResult CFakeWinHidSystem::CmGetDeviceId(DeviceNode node, char* buffer, ULONG length) {
    std::lock_guard lock(m_mutex);
    const auto found = m_nodes.find(node);
    if (found == m_nodes.end()) return kConfigFailure;
    const std::string& id = found->second.id;
    // The length includes the terminator: an ID of 4 characters needs 5 bytes.
    if (id.size() + 1 > length) return kConfigFailure;
    std::memcpy(buffer, id.c_str(), id.size() + 1);
    return kConfigSuccess;
}

// On entry *length is the buffer's capacity in bytes, on success the bytes written; a failure
// leaves it unchanged.
ConfigResult CFakeWinHidSystem::CmGetNodeProperty(DeviceNode node, ULONG property, void* buffer,
                                                  ULONG* length) {
    std::lock_guard lock(m_mutex);
    const auto found = m_nodes.find(node);
    if (found == m_nodes.end()) return kConfigFailure;
    std::string value;
    if (property == kNodeLocationPaths) value = found->second.locationPaths;
    if (property == kNodeLocationInformation) value = found->second.locationInformation;
    if (value.empty()) return kConfigFailure;  // the node has no such property
    // Zeros inside a list of strings count as characters, so "A", zero, "B" is returned as 4 bytes
    // with this last one.
    value.push_back('\0');
    if (value.size() > *length) return kConfigFailure;
    std::memcpy(buffer, value.data(), value.size());
    *length = static_cast<ULONG>(value.size());
    return kConfigSuccess;
}

std::size_t CFakeWinHidSystem::OpenLists() const {
    std::lock_guard lock(m_mutex);
    return m_openLists;
}

HANDLE CFakeWinHidSystem::CreateFileA(const char* path, DWORD access, DWORD share,
                                      DWORD disposition, DWORD flags) {
    std::lock_guard lock(m_mutex);
    // Refused opens are recorded too, so tests can prove that a device was never touched.
    m_opens.push_back({path, access, share, disposition, flags});
    for (std::size_t i = 0; i < m_interfaces.size(); ++i) {
        // Exact comparison, unlike SetupDiOpenDeviceInterfaceA: the path must be spelled as
        // scripted.
        if (m_interfaces[i].path != path) continue;
        if (m_interfaces[i].openError != ERROR_SUCCESS) {
            ::SetLastError(m_interfaces[i].openError);
            return INVALID_HANDLE_VALUE;
        }
        // Numbers count up from 0x100 and are not reused, so a closed file handle does not come to
        // mean a later file. Two opens of one path get separate handles, each with its own pending
        // requests.
        const std::uintptr_t id = m_nextFile++;
        m_files[id] = CFile{i, (flags & FILE_FLAG_OVERLAPPED) != 0};
        return reinterpret_cast<HANDLE>(id);
    }
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

BOOL CFakeWinHidSystem::CloseHandle(HANDLE handle) {
    std::lock_guard lock(m_mutex);
    for (auto it = m_eventHandles.begin(); it != m_eventHandles.end(); ++it) {
        if (*it != handle) continue;
        // Events are real and must also be closed in the system; file handles exist only in
        // m_files.
        m_eventHandles.erase(it);
        return ::CloseHandle(handle);
    }
    const auto found = m_files.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == m_files.end()) return FALSE;
    // Noted before the erase, as PathOf would give "?" afterwards.
    Note("close " + PathOf(handle));
    // A request still pending is forgotten, not ended: its event stays unsignalled and its status
    // pending.
    m_files.erase(found);
    return TRUE;
}

// An accepted write returns FALSE with ERROR_IO_PENDING even if it is already finished, so the
// caller must go through the event and GetOverlappedResult.
BOOL CFakeWinHidSystem::WriteFile(HANDLE file, const void* bytes, DWORD size, DWORD*,
                                  OVERLAPPED* overlapped) {
    std::lock_guard lock(m_mutex);
    const auto found = m_files.find(reinterpret_cast<std::uintptr_t>(file));
    if (found == m_files.end()) return FALSE;
    Note("write " + PathOf(file) + " overlapped=" + (overlapped != nullptr ? "1" : "0"));
    if (overlapped == nullptr || !found->second.overlapped || size != 65) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    overlapped->Internal = kPending;
    if (m_writesHang) {
        // Neither the bytes nor the event are touched: the write counts as not taken until
        // CancelIoEx ends it.
        found->second.pendingWrite = overlapped;
    } else {
        const auto* begin = static_cast<const std::uint8_t*>(bytes);
        m_written.emplace_back(begin, begin + size);
        overlapped->InternalHigh = size;
        overlapped->Internal = 0;
        ::SetEvent(overlapped->hEvent);
    }
    ::SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

BOOL CFakeWinHidSystem::ReadFile(HANDLE file, void* bytes, DWORD size, DWORD*,
                                 OVERLAPPED* overlapped) {
    std::lock_guard lock(m_mutex);
    const auto found = m_files.find(reinterpret_cast<std::uintptr_t>(file));
    if (found == m_files.end() || overlapped == nullptr || !found->second.overlapped ||
        size != 65) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Note("read " + PathOf(file));
    CFile& f = found->second;
    // Handles on the same interface share this queue; the oldest report is taken first.
    auto& queue = m_queued[m_interfaces[f.interfaceIndex].path];
    overlapped->Internal = kPending;
    if (!queue.empty()) {
        std::memcpy(bytes, queue.front().data(), queue.front().size());
        overlapped->InternalHigh = queue.front().size();
        overlapped->Internal = 0;
        queue.pop_front();
        ::SetEvent(overlapped->hEvent);
    } else {
        // DeliverReport will write through both pointers later, so the caller must keep them alive
        // until the read has ended.
        f.pendingRead = overlapped;
        f.pendingBuffer = static_cast<std::uint8_t*>(bytes);
    }
    ::SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

// Never blocks: the wait argument is ignored, and an unfinished request gives ERROR_IO_INCOMPLETE.
// The count is written only on success.
BOOL CFakeWinHidSystem::GetOverlappedResult(HANDLE, OVERLAPPED* overlapped, DWORD* transferred,
                                            BOOL) {
    std::lock_guard lock(m_mutex);
    if (overlapped->Internal == kPending) {
        ::SetLastError(ERROR_IO_INCOMPLETE);
        return FALSE;
    }
    if (overlapped->Internal == kCancelled) {
        ::SetLastError(ERROR_OPERATION_ABORTED);
        return FALSE;
    }
    *transferred = static_cast<DWORD>(overlapped->InternalHigh);
    return TRUE;
}

// Ends both the read and the write pending on the handle, whichever OVERLAPPED is passed.
BOOL CFakeWinHidSystem::CancelIoEx(HANDLE file, OVERLAPPED*) {
    std::lock_guard lock(m_mutex);
    const auto found = m_files.find(reinterpret_cast<std::uintptr_t>(file));
    if (found == m_files.end()) return FALSE;
    Note("cancel " + PathOf(file));
    CFile& f = found->second;
    if (f.pendingRead == nullptr && f.pendingWrite == nullptr) {
        ::SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    // Claims success but leaves the request pending and its event unsignalled, so the caller's
    // following wait times out.
    if (m_cancelIgnored) return TRUE;
    for (OVERLAPPED** pending : {&f.pendingRead, &f.pendingWrite}) {
        if (*pending == nullptr) continue;
        (*pending)->Internal = kCancelled;
        ::SetEvent((*pending)->hEvent);
        *pending = nullptr;
    }
    return TRUE;
}

HANDLE CFakeWinHidSystem::CreateEventA(BOOL manualReset, BOOL initialState) {
    std::lock_guard lock(m_mutex);
    const HANDLE event = ::CreateEventA(nullptr, manualReset, initialState, nullptr);
    if (event != nullptr) m_eventHandles.push_back(event);
    return event;
}

DWORD CFakeWinHidSystem::WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    std::function<void(DWORD)> passTime;
    {
        std::unique_lock lock(m_mutex);
        Note("wait " + std::to_string(milliseconds));
        if (m_holdWriteWaits && IsPendingWriteEvent(object)) {
            ++m_heldWriteWaits;
            // The wait gives up the mutex while it sleeps; otherwise ReleaseWriteWaits could never
            // get in to clear the flag.
            m_released.wait(lock, [this] { return !m_holdWriteWaits; });
        }
        // Copied so that it runs without the lock: the callback may itself call the fake, for
        // example to deliver a report.
        passTime = m_passTime;
    }
    if (!passTime) return ::WaitForSingleObject(object, milliseconds);
    // A signalled event costs no time. Otherwise the result is a time-out even if passTime signals
    // the event; the next wait sees that.
    if (::WaitForSingleObject(object, 0) == WAIT_OBJECT_0) return WAIT_OBJECT_0;
    passTime(milliseconds);
    return WAIT_TIMEOUT;
}

HDEVNOTIFY CFakeWinHidSystem::RegisterDeviceNotificationA(HANDLE recipient, void* filter,
                                                          DWORD flags) {
    std::lock_guard lock(m_mutex);
    Note("register");
    m_notifiedWindow = static_cast<HWND>(recipient);
    // Copied because the caller's filter may be gone when a test looks. Window and filter stay
    // readable after unregistering.
    std::memcpy(&m_filter, filter, sizeof m_filter);
    return flags == DEVICE_NOTIFY_WINDOW_HANDLE ? kFakeNotification : nullptr;
}

BOOL CFakeWinHidSystem::UnregisterDeviceNotification(HDEVNOTIFY notification) {
    std::lock_guard lock(m_mutex);
    Note("unregister");
    return notification == kFakeNotification;
}

// Needs neither the lock nor a current fake, as it only copies a constant.
void __stdcall CFakeWinHidSystem::GetHidGuid(GUID* guid) {
    *guid = kHidGuid;
}

BOOLEAN __stdcall CFakeWinHidSystem::GetAttributes(HANDLE device, HIDD_ATTRIBUTES* attributes) {
    CFakeWinHidSystem& self = *g_current;
    std::lock_guard lock(self.m_mutex);
    // Noted before the checks, so a wrong size or a closed handle shows in the events too.
    self.Note("attributes " + self.PathOf(device) + " size=" + std::to_string(attributes->Size));
    const auto found = self.m_files.find(reinterpret_cast<std::uintptr_t>(device));
    if (found == self.m_files.end() || attributes->Size != sizeof *attributes) return FALSE;
    attributes->VendorID = self.m_interfaces[found->second.interfaceIndex].vendorId;
    attributes->ProductID = self.m_interfaces[found->second.interfaceIndex].productId;
    return TRUE;
}

BOOLEAN __stdcall CFakeWinHidSystem::GetIndexedString(HANDLE device, ULONG index, PVOID,
                                                      ULONG length) {
    CFakeWinHidSystem& self = *g_current;
    std::lock_guard lock(self.m_mutex);
    self.Note("string " + self.PathOf(device) + " " + std::to_string(index) + " " +
              std::to_string(length));
    return FALSE;  // the tablet restarts instead of answering
}
