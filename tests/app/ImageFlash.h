#pragma once
// The program flash an update must leave, as the program lays it out for READ_CRC: byte k holds
// flash address 0x9D000000 + k (tablet offset k). For end-to-end tests and the soak, which
// compare it with the virtual tablet's saved flash.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/ProductConfig.h"
#include "image/FlashImage.h"
#include "image/HexFile.h"
#include "image/HexSource.h"

// The flash of the lines loaded in `source`; empty when the image is not whole.
inline std::vector<std::uint8_t> FlashOf(CHexSource& source) {
    std::uint32_t start = 0, length = 0;
    std::uint16_t crc = 0;
    if (!source.CheckImage().Ok() || !source.GetImageInfo(start, length, crc)) return {};
    std::vector<std::uint8_t> flash(kFlashImageSize, kErasedFlashByte);
    const std::vector<std::uint8_t>& range = source.FlashImage();
    std::copy(range.begin(), range.end(), flash.begin() + (start - kFlashImageBase));
    return flash;
}

// The flash of the image of the tablet model that the configuration file at `configPath` names,
// from the image library this process loaded; empty when there is none.
inline std::vector<std::uint8_t> ConfiguredImageFlash(const std::string& configPath) {
    ProductRecord product;
    if (LoadProductConfig(configPath, product) != ConfigStatus::Loaded) return {};
    CHexSource source;
    if (!source.LoadProductImage(product.vendorId, product.productId, product.interfaceNumber))
        return {};
    return FlashOf(source);
}

// The flash of an Intel HEX file; empty when it cannot be read or is not whole.
inline std::vector<std::uint8_t> FileImageFlash(const std::string& path) {
    CHexSource source;
    std::string error;
    HexLineList lines;
    if (!ReadHexFile(path, lines, error) || !source.UseImageLines(lines)) return {};
    return FlashOf(source);
}
