#pragma once
// CWinHidSystem: every Windows call of the HID layer that reaches the system's devices, one
// virtual function each, so that tests can stand in a scripted system (interfaces, handles,
// reports that arrive late) without hardware. A failing call sets the thread's last error, as
// the real ones do. The window functions of the notice window are not among them: that window
// is real in tests too, and tests send it the messages the system would.

#include "device/windows/WinHidApi.h"

class CWinHidSystem {
public:
    virtual ~CWinHidSystem() = default;

    // Loads a library of the system from the system folder (LoadLibraryExA, system folder only).
    virtual HMODULE LoadSystemLibrary(const char* name);
    virtual FARPROC GetProcAddress(HMODULE module, const char* name);

    virtual HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, const char* enumerator,
                                          HWND parent, DWORD flags);
    virtual BOOL SetupDiEnumDeviceInterfaces(HDEVINFO list, SP_DEVINFO_DATA* device,
                                             const GUID* classGuid, DWORD index,
                                             SP_DEVICE_INTERFACE_DATA* data);
    virtual BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO list, SP_DEVICE_INTERFACE_DATA* data,
                                                  SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail,
                                                  DWORD detailSize, DWORD* requiredSize,
                                                  SP_DEVINFO_DATA* device);
    virtual BOOL SetupDiDestroyDeviceInfoList(HDEVINFO list);
    // An empty list of devices, and the interface named by a path added to it.
    virtual HDEVINFO SetupDiCreateDeviceInfoList();
    virtual BOOL SetupDiOpenDeviceInterfaceA(HDEVINFO list, const char* path,
                                             SP_DEVICE_INTERFACE_DATA* data);

    // The configuration manager; kConfigFailure when CFGMGR32.DLL or the entry is missing.
    virtual ConfigResult CmGetParent(DeviceNode* parent, DeviceNode node);
    virtual ConfigResult CmGetDeviceId(DeviceNode node, char* buffer, ULONG length);
    virtual ConfigResult CmGetNodeProperty(DeviceNode node, ULONG property, void* buffer,
                                           ULONG* length);

    virtual HANDLE CreateFileA(const char* path, DWORD access, DWORD share, DWORD disposition,
                               DWORD flags);
    virtual BOOL CloseHandle(HANDLE handle);
    virtual BOOL WriteFile(HANDLE file, const void* bytes, DWORD size, DWORD* written,
                           OVERLAPPED* overlapped);
    virtual BOOL ReadFile(HANDLE file, void* bytes, DWORD size, DWORD* read,
                          OVERLAPPED* overlapped);
    virtual BOOL GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* transferred,
                                     BOOL wait);
    virtual BOOL CancelIoEx(HANDLE file, OVERLAPPED* overlapped);
    virtual HANDLE CreateEventA(BOOL manualReset, BOOL initialState);
    virtual DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);

    virtual HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, void* filter, DWORD flags);
    virtual BOOL UnregisterDeviceNotification(HDEVNOTIFY notification);
};
