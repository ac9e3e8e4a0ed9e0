// The five exports of libTolvane.so. Each call works on its own temporary buffers, so the
// exports keep no state and may run on several threads at once.

#include <cstddef>
#include <memory>

#include "imagelib/DeviceTable.h"
#include "imagelib/ReadImageResource.h"
#include "imagelib/SplitHexLines.h"
#include "imagelib/StoredImage.h"
#include "imagelib/Tolvane.h"
#include "imagelib/TransformImageBytes.h"

namespace {

// The stored bytes of an image with a NUL after them; the size, or the failed read's result.
[[nodiscard]] std::int32_t ReadStoredImage(std::int32_t imageIndex,
                                           std::unique_ptr<char[]>& stored) {
    return ReadStoredImageWith(ReadImageResource, imageIndex, stored);
}

}  // namespace

std::int32_t Kro_SetTabletType(std::int32_t vendorId, std::int32_t productId,
                               std::int32_t interfaceNumber, std::int32_t /*unused*/) {
    return ImageIndexForTablet(vendorId, productId, interfaceNumber);
}

std::int32_t Kro_GetAsciiData(std::int32_t imageIndex, HexLineList* lines) {
    // A null list would only be found when the first line is appended; refuse it up front.
    if (lines == nullptr) {
        return kRejectedArgument;
    }
    std::unique_ptr<char[]> stored;
    const std::int32_t size = ReadStoredImage(imageIndex, stored);
    if (size < 1) {
        return size;
    }
    auto plain = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(size) + 1);
    TransformImageBytes(stored.get(), size, plain.get());
    plain[size] = '\0';
    return SplitHexLines(plain.get(), lines) ? 1 : 0;
}

std::int32_t Kro_GetBinaryData(std::int32_t /*unused1*/, std::int32_t /*unused2*/) {
    return 0;
}

std::int32_t Kro_EncryptHex(std::int32_t imageIndex, char* buffer) {
    if (buffer == nullptr) {
        return ReadImageResource(imageIndex, nullptr);
    }
    std::unique_ptr<char[]> stored;
    const std::int32_t size = ReadStoredImage(imageIndex, stored);
    if (size < 1) {
        return size;
    }
    TransformImageBytes(stored.get(), size, buffer);
    return size;
}

std::int32_t Kro_GetSupportDeviceList(SupportDeviceInfo* slots) {
    const auto rowCount = static_cast<std::int32_t>(kDeviceTable.size());
    if (slots != nullptr) {
        for (std::size_t i = 0; i < kDeviceTable.size(); ++i) {
            WriteDeviceRow(kDeviceTable[i], slots[i]);
        }
    }
    return rowCount;
}
