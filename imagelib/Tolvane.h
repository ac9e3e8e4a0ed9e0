#pragma once
// The exported interface of the image library (libTolvane.so, Tolvane.dll): five functions with
// C linkage, 32-bit arguments and results. Nothing else leaves the library.

#include <cstdint>

#include "imagelib/HexLineList.h"

#if defined(_WIN32)
// Tolvane.def names the exports of the DLL.
#define TOLVANE_API
#elif defined(TOLVANE_BUILDING)
#define TOLVANE_API __attribute__((visibility("default")))
#else
#define TOLVANE_API
#endif

extern "C" {

// One row of the supported-device table; rows stand 32 bytes apart.
struct SupportDeviceInfo {
    std::int32_t vendorId;
    std::int32_t productId;
    std::int32_t interfaceNumber;
    std::int32_t bootVendorId;
    std::int32_t bootProductId;
    std::int32_t bootInterfaceNumber;
    std::uint8_t unused[8];  // never written by the library
};
static_assert(sizeof(SupportDeviceInfo) == 32);

// Image index (0, 2, 3, 4, 5 or 6) for a tablet identity, or -1. The fourth value is not read.
TOLVANE_API std::int32_t Kro_SetTabletType(std::int32_t vendorId, std::int32_t productId,
                                           std::int32_t interfaceNumber, std::int32_t unused);
// Appends the image's lines to *lines. 1 on success; -1 for an index outside 0 to 6; otherwise
// the zero or negative result of the resource lookup.
TOLVANE_API std::int32_t Kro_GetAsciiData(std::int32_t imageIndex, HexLineList* lines);
// Does nothing; always 0.
TOLVANE_API std::int32_t Kro_GetBinaryData(std::int32_t unused1, std::int32_t unused2);
// With null: the size of the image text in bytes. With a buffer: writes the plain text (no NUL)
// and returns the size. Negative on failure.
TOLVANE_API std::int32_t Kro_EncryptHex(std::int32_t imageIndex, char* buffer);
// Writes the six rows (bytes 0 to 23 of each slot) when slots is not null; returns 6.
TOLVANE_API std::int32_t Kro_GetSupportDeviceList(SupportDeviceInfo* slots);

}  // extern "C"
