#pragma once
// The firmware image built into Mendrix for a tablet model, from the image library Tolvane.

#include <cstdint>
#include <memory>

#include "image/FirmwareImage.h"

// Reads the image of a tablet identity (vendor ID, product ID, interface number) through
// Kro_SetTabletType and Kro_GetAsciiData, and writes the number of its lines to the debug
// channel. Null when the library maps no image to the identity, or hands out none or no lines;
// a damaged image is returned with its verdict.
[[nodiscard]] std::shared_ptr<const CFirmwareImage> LoadProductImage(std::int32_t vendorId,
                                                                     std::int32_t productId,
                                                                     std::int32_t interfaceNumber);
