#pragma once
// The program flash an update must leave, as the program lays it out for READ_CRC: byte k holds
// flash address 0x9D000000 + k (tablet offset k). For end-to-end tests and the soak, which
// compare it with the virtual tablet's saved flash.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/ProductConfig.h"
#include "image/FirmwareImage.h"
#include "image/HexAddress.h"
#include "image/HexFile.h"
#include "image/ProductImage.h"

// The flash `image` leaves; empty when the image is not whole.
inline std::vector<std::uint8_t> FlashOf(const CFirmwareImage& image) {
    if (!image.Whole()) return {};
    std::vector<std::uint8_t> flash(kFlashImageSize, kErasedFlashByte);
    const std::vector<std::uint8_t> range = image.FlashBytes();
    std::copy(range.begin(), range.end(), flash.begin() + (image.Range().start - kFlashImageBase));
    return flash;
}

// The flash of the image of the tablet model that the configuration file at `configPath` names,
// from the image library this process loaded; empty when there is none.
inline std::vector<std::uint8_t> ConfiguredImageFlash(const std::string& configPath) {
    ProductRecord product;
    if (LoadProductConfig(configPath, product) != ConfigStatus::Loaded) return {};
    const auto image =
        LoadProductImage(product.vendorId, product.productId, product.interfaceNumber);
    return image ? FlashOf(*image) : std::vector<std::uint8_t>{};
}

// The flash of an Intel HEX file; empty when it cannot be read or is not whole.
inline std::vector<std::uint8_t> FileImageFlash(const std::string& path) {
    CFirmwareImage image;
    if (ReadFirmwareFile(path, image).Failed()) return {};
    return FlashOf(image);
}
