// tolvane-info: what a built libTolvane.so carries, asked through its exports only: the table
// of supported tablets (with the image index each identity maps to) and the size of each image.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "imagelib/Tolvane.h"

namespace {

void PrintDevices() {
    const std::int32_t rowCount = Kro_GetSupportDeviceList(nullptr);
    // The call with null only counts. A negative count becomes 0 here, since the cast to size_t
    // would turn it into a huge size.
    std::vector<SupportDeviceInfo> rows(static_cast<std::size_t>(rowCount > 0 ? rowCount : 0));
    // The vector has exactly as many slots as the first call reported, so the library's writes
    // stay inside it.
    static_cast<void>(Kro_GetSupportDeviceList(rows.data()));
    std::printf("supported tablets: %d\n", rowCount);
    std::printf(
        "  row  vendor  product  interface  boot vendor  boot product  boot interface"
        "  image index\n");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SupportDeviceInfo& row = rows[i];
        // Asks the lookup instead of deriving the index from the row's position, because the two
        // differ: row 1 shows 0, but row 2 shows 2.
        const std::int32_t imageIndex =
            Kro_SetTabletType(row.vendorId, row.productId, row.interfaceNumber, 0);
        std::printf("  %3zu  0x%04X   0x%04X  %9d       0x%04X        0x%04X  %14d  %11d\n", i + 1,
                    static_cast<unsigned>(row.vendorId), static_cast<unsigned>(row.productId),
                    row.interfaceNumber, static_cast<unsigned>(row.bootVendorId),
                    static_cast<unsigned>(row.bootProductId), row.bootInterfaceNumber, imageIndex);
    }
}

void PrintImage(std::int32_t imageIndex) {
    const std::int32_t size = Kro_EncryptHex(imageIndex, nullptr);
    if (size < 0) {
        // -1 is the library's own rejection, not a negated errno value, so it gets its own text;
        // -ENOENT, for example, goes to strerror as ENOENT.
        std::printf("  %5d  not available (%d: %s)\n", imageIndex, size,
                    size == -1 ? "index not accepted" : std::strerror(-size));
        return;
    }
    // A new list for each image, since Kro_GetAsciiData appends and earlier lines would be counted
    // again.
    HexLineList lines;
    const std::int32_t result = Kro_GetAsciiData(imageIndex, &lines);
    std::printf("  %5d  %8d  %6zu%s\n", imageIndex, size, lines.size(),
                result == 1 ? "" : "  (lines not available)");
}

}  // namespace

int main() {
    PrintDevices();
    std::printf("\nimages:\n  index     bytes   lines\n");
    for (std::int32_t imageIndex = 0; imageIndex <= 6; ++imageIndex) {
        PrintImage(imageIndex);
    }
    return 0;
}
