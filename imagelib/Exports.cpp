#include "imagelib/Tolvane.h"

// Placeholder exports: replaced by the real library.
std::int32_t Kro_SetTabletType(std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return -1; }
std::int32_t Kro_GetAsciiData(std::int32_t, HexLineList*) { return -1; }
std::int32_t Kro_GetBinaryData(std::int32_t, std::int32_t) { return 0; }
std::int32_t Kro_EncryptHex(std::int32_t, char*) { return -1; }
std::int32_t Kro_GetSupportDeviceList(SupportDeviceInfo*) { return 6; }
