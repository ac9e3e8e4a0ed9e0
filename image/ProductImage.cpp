#include "image/ProductImage.h"

#include <cstdio>

#include "base/DebugOutput.h"
#include "imagelib/Tolvane.h"

namespace {

constexpr std::size_t kLoadTraceSize = 256;
// The total and the current line, as the tablet maker's tools have always traced a load.
constexpr char kLoadTraceFormat[] = "总行数：%8d      当前行数:%8d";

}  // namespace

std::shared_ptr<const CFirmwareImage> LoadProductImage(std::int32_t vendorId,
                                                       std::int32_t productId,
                                                       std::int32_t interfaceNumber) {
    const std::int32_t imageIndex = Kro_SetTabletType(vendorId, productId, interfaceNumber, 0);
    if (imageIndex < 0) return nullptr;
    HexLineList lines;
    // Whatever a failed call appended is no image.
    if (Kro_GetAsciiData(imageIndex, &lines) <= 0 || lines.empty()) return nullptr;

    char trace[kLoadTraceSize];
    std::snprintf(trace, sizeof trace, kLoadTraceFormat, static_cast<int>(lines.size()), 0);
    OutputDebugText(trace);
    return std::make_shared<const CFirmwareImage>(CFirmwareImage::FromLines(lines));
}
