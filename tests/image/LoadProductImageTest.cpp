/*
 * Loads images by vendor, product and interface number through LoadProductImage, and expects a
 * null pointer for identities that have none. The record count is held against the lines
 * Kro_GetAsciiData hands out for the same identity. Debug output is captured around the loads,
 * because a successful one traces its line count and an unmapped identity must trace nothing.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <span>
#include <string>

#include "DebugCapture.h"
#include "image/ProductImage.h"
#include "imagelib/Tolvane.h"

namespace {

constexpr std::int32_t kVendor = MENDRIX_VENDOR_ID;
constexpr std::int32_t kProduct1 = MENDRIX_PRODUCT_ID_1;
constexpr std::int32_t kBootProduct = MENDRIX_BOOT_PRODUCT_ID;

std::string RightAligned8(std::int32_t value) {
    const std::string digits = std::to_string(value);
    // Numbers of eight or more digits get no padding; without the size test the unsigned
    // subtraction would wrap to a huge count.
    return std::string(digits.size() < 8 ? 8 - digits.size() : 0, ' ') + digits;
}

TEST(LoadProductImage, MappedIdentityReadsItsLinesAndTracesTheirCount) {
    HexLineList lines;
    ASSERT_GT(Kro_GetAsciiData(Kro_SetTabletType(kVendor, kProduct1, 2, 0), &lines), 0);
    // Starts after the direct library calls, so that only the output of LoadProductImage is
    // compared.
    CDebugCapture capture;
    const auto image = LoadProductImage(kVendor, kProduct1, 2);
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(image->Whole()) << DamagedImageText(image->Verdict());
    EXPECT_EQ(image->RecordCount(), lines.size());
    // The first byte counts the data bytes; count, address, type and checksum add five, so 16 data
    // bytes make a record of 21.
    EXPECT_EQ(image->Record(0)[0] + 5u, image->Record(0).size());
    EXPECT_EQ(capture.Text(), "总行数：" + RightAligned8(static_cast<std::int32_t>(lines.size())) +
                                  "      当前行数:       0\n");
}

TEST(LoadProductImage, LoadingAgainGivesTheSameImage) {
    const auto first = LoadProductImage(kVendor, kProduct1, 2);
    const auto second = LoadProductImage(kVendor, kProduct1, 2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Must stop the test on a mismatch, since the loop indexes both images by the first one's
    // count.
    ASSERT_EQ(first->RecordCount(), second->RecordCount());
    for (std::size_t i = 0; i < first->RecordCount(); ++i) {
        const std::span<const std::uint8_t> a = first->Record(i);
        const std::span<const std::uint8_t> b = second->Record(i);
        ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << i;
    }
    EXPECT_EQ(first->Range().crc, second->Range().crc);
}

struct Identity {
    const char* name;
    std::int32_t vendorId;
    std::int32_t productId;
    std::int32_t interfaceNumber;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const Identity& c, std::ostream* os) {
    *os << c.name;
}

class UnmappedIdentity : public ::testing::TestWithParam<Identity> {};

TEST_P(UnmappedIdentity, GivesNoImageAndNoTrace) {
    CDebugCapture capture;
    const Identity& id = GetParam();
    EXPECT_EQ(LoadProductImage(id.vendorId, id.productId, id.interfaceNumber), nullptr);
    EXPECT_EQ(capture.Text(), "");
}

// Each row changes one field of the mapped identity, so a lookup that ignores that field fails.
INSTANTIATE_TEST_SUITE_P(Identities, UnmappedIdentity,
                         ::testing::Values(Identity{"BootLoaderProduct", kVendor, kBootProduct, 2},
                                           Identity{"OtherInterface", kVendor, kProduct1, 0},
                                           Identity{"OtherVendor", kVendor + 1, kProduct1, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
