/*
 * Maps a tablet's USB identity to an image index by scanning kDeviceTable, and copies table rows
 * field by field into the caller's slots.
 */
#include "imagelib/DeviceTable.h"

std::int32_t ImageIndexForTablet(std::int32_t vendorId, std::int32_t productId,
                                 std::int32_t interfaceNumber) {
    if (vendorId != kVendorId) {
        return -1;
    }
    for (const CDeviceRow& row : kDeviceTable) {
        if (row.productId == productId) {
            // Product IDs are distinct, so a matching row settles the answer: the right product
            // with interface 0 instead of 2 gives -1.
            return interfaceNumber == row.interfaceNumber ? row.imageIndex : -1;
        }
    }
    return -1;
}

void WriteDeviceRow(const CDeviceRow& row, SupportDeviceInfo& slot) {
    slot.vendorId = row.vendorId;
    slot.productId = row.productId;
    slot.interfaceNumber = row.interfaceNumber;
    slot.bootVendorId = row.bootVendorId;
    slot.bootProductId = row.bootProductId;
    slot.bootInterfaceNumber = row.bootInterfaceNumber;
}
