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
