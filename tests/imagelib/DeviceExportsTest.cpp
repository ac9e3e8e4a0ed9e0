// The device exports of libTolvane.so, called through the built library.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imagelib/Tolvane.h"

namespace {

constexpr std::int32_t V = MENDRIX_VENDOR_ID;
constexpr std::int32_t B = MENDRIX_BOOT_PRODUCT_ID;
// The order matters: index i is row i + 1 of the device table, and kRowImageIndex and the list
// test below use the same i.
constexpr std::int32_t kProducts[6] = {MENDRIX_PRODUCT_ID_1, MENDRIX_PRODUCT_ID_2,
                                       MENDRIX_PRODUCT_ID_3, MENDRIX_PRODUCT_ID_4,
                                       MENDRIX_PRODUCT_ID_5, MENDRIX_PRODUCT_ID_6};
// Image index each row of kProducts maps to. No row gives 1, so from the second row on the value
// equals the row number, not the array position.
constexpr std::int32_t kRowImageIndex[6] = {0, 2, 3, 4, 5, 6};

struct IdentityCase {
    const char* name;
    std::int32_t vendorId, productId, interfaceNumber;
    std::int32_t expected;
};

// The rejected Row3 cases each change one field of an accepted identity, so their -1 can come only
// from that field. The boot product ID gives -1 with either interface, although the device list
// carries it in every row.
const IdentityCase kIdentityCases[] = {
    {"Row1", V, kProducts[0], 2, 0},
    {"Row2", V, kProducts[1], 2, 2},
    {"Row3", V, kProducts[2], 2, 3},
    {"Row4", V, kProducts[3], 2, 4},
    {"Row5", V, kProducts[4], 2, 5},
    {"Row6", V, kProducts[5], 2, 6},
    {"Row3Interface0", V, kProducts[2], 0, -1},
    {"Row3Interface1", V, kProducts[2], 1, -1},
    {"Row3Interface3", V, kProducts[2], 3, -1},
    {"Row3OtherVendor", V + 1, kProducts[2], 2, -1},
    {"Row3VendorZero", 0, kProducts[2], 2, -1},
    {"Row3NegativeVendor", -V, kProducts[2], 2, -1},
    {"BootLoaderIdentity", V, B, 2, -1},
    {"BootLoaderInterface", V, B, 0, -1},
    {"UnknownProduct", V, 0x7FF0, 2, -1},
    {"ExtremeValues", INT_MIN, INT_MAX, INT_MIN, -1},
};

class SetTabletTypeTest : public testing::TestWithParam<IdentityCase> {};

TEST_P(SetTabletTypeTest, MapsExactlyTheSixTabletIdentities) {
    const IdentityCase& c = GetParam();
    // The fourth argument must have no influence on the result, so each identity is tried with
    // values out to both ends of the int32 range.
    for (const std::int32_t fourth : {0, 1, -1, INT_MIN, INT_MAX}) {
        EXPECT_EQ(Kro_SetTabletType(c.vendorId, c.productId, c.interfaceNumber, fourth), c.expected)
            << "fourth argument " << fourth;
    }
}

INSTANTIATE_TEST_SUITE_P(Identities, SetTabletTypeTest, testing::ValuesIn(kIdentityCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GetSupportDeviceListTest, NullGivesTheRowCount) {
    EXPECT_EQ(Kro_GetSupportDeviceList(nullptr), 6);
}

TEST(GetSupportDeviceListTest, WritesBytes0To23OfSixSlotsAndNothingElse) {
    // One slot more than the table has: the library must stop after six.
    std::vector<SupportDeviceInfo> slots(7);
    // The pattern makes unwritten bytes recognisable; the checks of the unused field and of the
    // seventh slot rely on it.
    std::memset(slots.data(), 0xAA, slots.size() * sizeof(SupportDeviceInfo));
    ASSERT_EQ(Kro_GetSupportDeviceList(slots.data()), 6);

    for (int i = 0; i < 6; ++i) {
        // Six int32 values make up the bytes 0 to 23. They are compared as raw memory, so the
        // order of the fields counts too.
        const std::int32_t expected[6] = {V, kProducts[i], 2, V, B, 0};
        EXPECT_EQ(std::memcmp(&slots[i], expected, sizeof(expected)), 0) << "row " << i + 1;
        for (const std::uint8_t byte : slots[i].unused) EXPECT_EQ(byte, 0xAA) << "row " << i + 1;
        // Feeds the listed row back into Kro_SetTabletType, which ties the two exports together:
        // row 2 must give image index 2.
        EXPECT_EQ(
            Kro_SetTabletType(slots[i].vendorId, slots[i].productId, slots[i].interfaceNumber, 0),
            kRowImageIndex[i]);
    }
    const auto* spare = reinterpret_cast<const std::uint8_t*>(&slots[6]);
    for (std::size_t k = 0; k < sizeof(SupportDeviceInfo); ++k) EXPECT_EQ(spare[k], 0xAA);
}

TEST(GetBinaryDataTest, AlwaysZero) {
    const std::int32_t pairs[][2] = {{0, 0}, {1, -1}, {7, 2}, {INT_MIN, INT_MAX}, {-1, INT_MIN}};
    for (const auto& pair : pairs) EXPECT_EQ(Kro_GetBinaryData(pair[0], pair[1]), 0);
}

}  // namespace
