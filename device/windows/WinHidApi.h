#pragma once
// The Windows headers of the HID layer, in one place: hidsdi.h declares C functions without
// saying so, so C++ must include it inside extern "C".

#include <windows.h>
// windows.h first: these need its types.
#include <dbt.h>
#include <setupapi.h>

extern "C" {
#include <hidsdi.h>
}

// The three entry points of HID.DLL, taken from the library at run time.
using HidGetHidGuidFn = void(__stdcall*)(GUID* guid);
using HidGetAttributesFn = BOOLEAN(__stdcall*)(HANDLE device, HIDD_ATTRIBUTES* attributes);
using HidGetIndexedStringFn = BOOLEAN(__stdcall*)(HANDLE device, ULONG index, PVOID buffer,
                                                  ULONG length);

// The configuration manager (CFGMGR32.DLL, taken at run time from the system folder): the device
// tree above an interface and the properties of a device node. Declared here in our own terms.
using DeviceNode = DWORD;  // a node of the system's device tree
using ConfigResult = DWORD;
constexpr ConfigResult kConfigSuccess = 0;
constexpr ConfigResult kConfigFailure = 0x13;  // also: the configuration manager is not there
// The node properties read: the device's place on its bus, as a list of strings ("PCIROOT(0)#
// PCI(1400)#USBROOT(0)#USB(2)", ...), and as one text ("Port_#0002.Hub_#0003").
constexpr ULONG kNodeLocationPaths = 0x24;
constexpr ULONG kNodeLocationInformation = 0x0e;
using CmGetParentFn = ConfigResult(__stdcall*)(DeviceNode* parent, DeviceNode node, ULONG flags);
using CmGetDeviceIdFn = ConfigResult(__stdcall*)(DeviceNode node, char* buffer, ULONG length,
                                                 ULONG flags);
using CmGetNodePropertyFn = ConfigResult(__stdcall*)(DeviceNode node, ULONG property, ULONG* type,
                                                     void* buffer, ULONG* length, ULONG flags);
