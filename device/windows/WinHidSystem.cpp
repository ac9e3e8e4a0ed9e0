/*
 * Passes each call straight to Windows and returns its result unchanged, filling in the arguments
 * its callers cannot choose, such as null security attributes, null names and zero flags. The
 * objects hold no data of their own. The one shared state is a table of configuration manager
 * entries, filled on the first question about the device tree and only read after that, so the
 * calls need no lock here. Those entries are looked up at run time, while the other functions are
 * linked directly.
 */
#include "device/windows/WinHidSystem.h"

namespace {

// The configuration manager's entries, taken once from the system folder's CFGMGR32.DLL; null
// where the library or an entry is missing (then every question of the tree goes unanswered).
struct CConfigManager {
    CmGetParentFn getParent = nullptr;
    CmGetDeviceIdFn getDeviceId = nullptr;
    CmGetNodePropertyFn getNodeProperty = nullptr;

    // The library is never released, because the stored pointers are valid only while it stays
    // loaded.
    CConfigManager() {
        const HMODULE library =
            ::LoadLibraryExA("CFGMGR32.DLL", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        // The three pointers keep their null defaults, which the callers below turn into
        // kConfigFailure.
        if (library == nullptr) return;
        getParent = Entry<CmGetParentFn>(library, "CM_Get_Parent");
        getDeviceId = Entry<CmGetDeviceIdFn>(library, "CM_Get_Device_IDA");
        getNodeProperty = Entry<CmGetNodePropertyFn>(library, "CM_Get_DevNode_Registry_PropertyA");
    }
    // Fn is not checked against the entry, so it must match the real signature and calling
    // convention. A missing entry gives null, and the step through void* keeps compilers from
    // warning about a cast between unrelated function types.
    template <typename Fn>
    static Fn Entry(HMODULE library, const char* name) {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
    }
};

const CConfigManager& ConfigManager() {
    // Initialised once even when several threads arrive together. A failed load is kept as well:
    // it is not tried again in this process.
    static const CConfigManager manager;
    return manager;
}

}  // namespace

HMODULE CWinHidSystem::LoadSystemLibrary(const char* name) {
    // From the system folder only: a copy beside the program or in the current folder is never
    // taken, whatever the process-wide search says.
    return ::LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

FARPROC CWinHidSystem::GetProcAddress(HMODULE module, const char* name) {
    return ::GetProcAddress(module, name);
}

HDEVINFO CWinHidSystem::SetupDiGetClassDevsA(const GUID* classGuid, const char* enumerator,
                                             HWND parent, DWORD flags) {
    return ::SetupDiGetClassDevsA(classGuid, enumerator, parent, flags);
}

BOOL CWinHidSystem::SetupDiEnumDeviceInterfaces(HDEVINFO list, SP_DEVINFO_DATA* device,
                                                const GUID* classGuid, DWORD index,
                                                SP_DEVICE_INTERFACE_DATA* data) {
    return ::SetupDiEnumDeviceInterfaces(list, device, classGuid, index, data);
}

BOOL CWinHidSystem::SetupDiGetDeviceInterfaceDetailA(HDEVINFO list, SP_DEVICE_INTERFACE_DATA* data,
                                                     SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail,
                                                     DWORD detailSize, DWORD* requiredSize,
                                                     SP_DEVINFO_DATA* device) {
    return ::SetupDiGetDeviceInterfaceDetailA(list, data, detail, detailSize, requiredSize, device);
}

BOOL CWinHidSystem::SetupDiDestroyDeviceInfoList(HDEVINFO list) {
    return ::SetupDiDestroyDeviceInfoList(list);
}

// With no class given, the list can take a device of any setup class. The caller releases it with
// SetupDiDestroyDeviceInfoList.
HDEVINFO CWinHidSystem::SetupDiCreateDeviceInfoList() {
    return ::SetupDiCreateDeviceInfoList(nullptr, nullptr);
}

BOOL CWinHidSystem::SetupDiOpenDeviceInterfaceA(HDEVINFO list, const char* path,
                                                SP_DEVICE_INTERFACE_DATA* data) {
    return ::SetupDiOpenDeviceInterfaceA(list, path, 0, data);
}

ConfigResult CWinHidSystem::CmGetParent(DeviceNode* parent, DeviceNode node) {
    const auto fn = ConfigManager().getParent;
    return fn == nullptr ? kConfigFailure : fn(parent, node, 0);
}

ConfigResult CWinHidSystem::CmGetDeviceId(DeviceNode node, char* buffer, ULONG length) {
    const auto fn = ConfigManager().getDeviceId;
    return fn == nullptr ? kConfigFailure : fn(node, buffer, length, 0);
}

// On entry length holds the buffer's size in bytes, on return the size of the data. The property's
// registry type is dropped, so a caller must know from the property how to read the bytes.
ConfigResult CWinHidSystem::CmGetNodeProperty(DeviceNode node, ULONG property, void* buffer,
                                              ULONG* length) {
    const auto fn = ConfigManager().getNodeProperty;
    ULONG type = 0;
    return fn == nullptr ? kConfigFailure : fn(node, property, &type, buffer, length, 0);
}

// Failure is INVALID_HANDLE_VALUE, not null, unlike CreateEventA below. Null security attributes
// also keep child processes from inheriting the handle.
HANDLE CWinHidSystem::CreateFileA(const char* path, DWORD access, DWORD share, DWORD disposition,
                                  DWORD flags) {
    return ::CreateFileA(path, access, share, nullptr, disposition, flags, nullptr);
}

BOOL CWinHidSystem::CloseHandle(HANDLE handle) {
    return ::CloseHandle(handle);
}

// On an overlapped handle, FALSE with last error ERROR_IO_PENDING means the write has started, not
// failed. The bytes and the OVERLAPPED must then stay in place until it ends; the same holds for
// ReadFile.
BOOL CWinHidSystem::WriteFile(HANDLE file, const void* bytes, DWORD size, DWORD* written,
                              OVERLAPPED* overlapped) {
    return ::WriteFile(file, bytes, size, written, overlapped);
}

BOOL CWinHidSystem::ReadFile(HANDLE file, void* bytes, DWORD size, DWORD* read,
                             OVERLAPPED* overlapped) {
    return ::ReadFile(file, bytes, size, read, overlapped);
}

BOOL CWinHidSystem::GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* transferred,
                                        BOOL wait) {
    return ::GetOverlappedResult(file, overlapped, transferred, wait);
}

// Only asks for the cancellation: the I/O may still be running on return, or may yet complete
// normally, so its end has to be waited for before the record is reused.
BOOL CWinHidSystem::CancelIoEx(HANDLE file, OVERLAPPED* overlapped) {
    return ::CancelIoEx(file, overlapped);
}

HANDLE CWinHidSystem::CreateEventA(BOOL manualReset, BOOL initialState) {
    return ::CreateEventA(nullptr, manualReset, initialState, nullptr);
}

DWORD CWinHidSystem::WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    return ::WaitForSingleObject(object, milliseconds);
}

HDEVNOTIFY CWinHidSystem::RegisterDeviceNotificationA(HANDLE recipient, void* filter, DWORD flags) {
    return ::RegisterDeviceNotificationA(recipient, filter, flags);
}

BOOL CWinHidSystem::UnregisterDeviceNotification(HDEVNOTIFY notification) {
    return ::UnregisterDeviceNotification(notification);
}
