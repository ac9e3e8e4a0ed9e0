#pragma once
// One configured product: the tablet model, whose identity chooses the firmware image, and the
// device the command engine talks to, the tablet in its boot-loader mode.

#include <cstdint>

struct ProductRecord {
    std::int32_t vendorId = 0;             // tablet model: first argument of Kro_SetTabletType
    std::int32_t productId = 0;            // second argument
    std::int32_t interfaceNumber = 0;      // third argument
    std::int32_t bootVendorId = 0;         // boot-loader device: what OpenBootDevice searches
    std::int32_t bootProductId = 0;        //
    std::int32_t bootInterfaceNumber = 0;  // negative: any interface of the device
};
// Same six fields in the same order as a row of the image library's device table.
constexpr int kProductRecordFields = 6;
static_assert(sizeof(ProductRecord) == kProductRecordFields * sizeof(std::int32_t));
