#pragma once
// The product whose built-in image is the largest: the longest update the library carries.

#include "app/ProductRecord.h"
#include "imagelib/Tolvane.h"

// The device-table row whose image has the most text.
inline ProductRecord LargestImageProduct() {
    SupportDeviceInfo rows[6] = {};
    const int count = Kro_GetSupportDeviceList(rows);
    ProductRecord best{};
    std::int32_t bestSize = -1;
    for (int i = 0; i < count; ++i) {
        const SupportDeviceInfo& r = rows[i];
        const std::int32_t size = Kro_EncryptHex(
            Kro_SetTabletType(r.vendorId, r.productId, r.interfaceNumber, 0), nullptr);
        if (size > bestSize) {
            bestSize = size;
            best = {r.vendorId,     r.productId,     r.interfaceNumber,
                    r.bootVendorId, r.bootProductId, r.bootInterfaceNumber};
        }
    }
    return best;
}
