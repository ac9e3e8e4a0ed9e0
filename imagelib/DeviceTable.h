#pragma once
// The supported tablets: six models of one vendor, each with its own product ID, all sharing
// one boot-loader identity. The USB IDs come from the build settings (cmake/DeviceIds.cmake).

#include <array>
#include <cstddef>
#include <cstdint>

#include "imagelib/Tolvane.h"

#if !defined(MENDRIX_VENDOR_ID) || !defined(MENDRIX_BOOT_PRODUCT_ID)
#error "The USB IDs of the supported tablets come from MENDRIX_DEVICE_ID_DEFINITIONS"
#endif

struct CDeviceRow {
    std::int32_t vendorId;
    std::int32_t productId;
    std::int32_t interfaceNumber;
    std::int32_t bootVendorId;
    std::int32_t bootProductId;
    std::int32_t bootInterfaceNumber;
    std::int32_t imageIndex;  // what Kro_SetTabletType gives for this row's identity
};

inline constexpr std::int32_t kTabletInterfaceNumber = 2;
inline constexpr std::int32_t kBootInterfaceNumber = 0;

inline constexpr std::int32_t kVendorId = MENDRIX_VENDOR_ID;
inline constexpr std::int32_t kBootProductId = MENDRIX_BOOT_PRODUCT_ID;

constexpr CDeviceRow MakeDeviceRow(std::int32_t productId, std::int32_t imageIndex) {
    return {kVendorId, productId,      kTabletInterfaceNumber,
            kVendorId, kBootProductId, kBootInterfaceNumber,
            imageIndex};
}

// In the order of the image indices; no row gives index 1.
inline constexpr std::array<CDeviceRow, 6> kDeviceTable = {
    MakeDeviceRow(MENDRIX_PRODUCT_ID_1, 0), MakeDeviceRow(MENDRIX_PRODUCT_ID_2, 2),
    MakeDeviceRow(MENDRIX_PRODUCT_ID_3, 3), MakeDeviceRow(MENDRIX_PRODUCT_ID_4, 4),
    MakeDeviceRow(MENDRIX_PRODUCT_ID_5, 5), MakeDeviceRow(MENDRIX_PRODUCT_ID_6, 6),
};

// A product ID must name one model only, and the boot-loader identity must name none: the
// lookup takes the first row whose product ID matches.
constexpr bool ProductIdsAreDistinct() {
    for (std::size_t i = 0; i < kDeviceTable.size(); ++i) {
        if (kDeviceTable[i].productId == kBootProductId) {
            return false;
        }
        for (std::size_t j = i + 1; j < kDeviceTable.size(); ++j) {
            if (kDeviceTable[i].productId == kDeviceTable[j].productId) {
                return false;
            }
        }
    }
    return true;
}
static_assert(ProductIdsAreDistinct(),
              "MENDRIX_PRODUCT_ID_1..6 and MENDRIX_BOOT_PRODUCT_ID must all differ");

// The bytes of a SupportDeviceInfo slot that carry the row; the rest belongs to the caller.
inline constexpr std::size_t kDeviceRowBytes = 24;
static_assert(offsetof(SupportDeviceInfo, bootInterfaceNumber) + 4 == kDeviceRowBytes);
static_assert(offsetof(SupportDeviceInfo, unused) == kDeviceRowBytes);

// The image index of a tablet identity, or -1 for an identity of no row (the boot-loader
// identity included).
[[nodiscard]] std::int32_t ImageIndexForTablet(std::int32_t vendorId, std::int32_t productId,
                                               std::int32_t interfaceNumber);

// Writes the row's six fields (bytes 0 to 23) into slot; bytes 24 to 31 keep what they held.
void WriteDeviceRow(const CDeviceRow& row, SupportDeviceInfo& slot);
