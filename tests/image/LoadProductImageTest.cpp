#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

#include "DebugCapture.h"
#include "image/HexSource.h"

namespace {

constexpr std::int32_t kVendor = MENDRIX_VENDOR_ID;
constexpr std::int32_t kProduct1 = MENDRIX_PRODUCT_ID_1;
constexpr std::int32_t kBootProduct = MENDRIX_BOOT_PRODUCT_ID;

std::string RightAligned8(std::int32_t value) {
    const std::string digits = std::to_string(value);
    return std::string(digits.size() < 8 ? 8 - digits.size() : 0, ' ') + digits;
}

TEST(LoadProductImage, MappedIdentityLoadsItsLines) {
    CHexSource source;
    CDebugCapture capture;
    ASSERT_TRUE(source.LoadProductImage(kVendor, kProduct1, 2));
    ASSERT_FALSE(source.Lines().empty());
    EXPECT_EQ(source.LineCount(), static_cast<std::int32_t>(source.Lines().size()));
    EXPECT_EQ(source.LinesRead(), 0);
    EXPECT_EQ(source.Cursor(), 0u);
    EXPECT_EQ(source.Lines().front().front(), ':');
    EXPECT_EQ(capture.Text(),
              "总行数：" + RightAligned8(source.LineCount()) + "      当前行数:       0\n");
}

TEST(LoadProductImage, LoadingAgainReplacesTheLinesAndRewinds) {
    CHexSource source;
    ASSERT_TRUE(source.LoadProductImage(kVendor, kProduct1, 2));
    const HexLineList first = source.Lines();
    std::array<std::uint8_t, kRecordBufferSize> record{};
    ASSERT_NE(source.NextRecord(record.data()), 0u);

    ASSERT_TRUE(source.LoadProductImage(kVendor, kProduct1, 2));
    EXPECT_EQ(source.Lines(), first);  // replaced, not appended
    EXPECT_EQ(source.LineCount(), static_cast<std::int32_t>(first.size()));
    EXPECT_EQ(source.LinesRead(), 0);
    EXPECT_EQ(source.Cursor(), 0u);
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

TEST_P(UnmappedIdentity, ChangesNothing) {
    CHexSource source;
    ASSERT_TRUE(source.LoadProductImage(kVendor, kProduct1, 2));
    std::array<std::uint8_t, kRecordBufferSize> record{};
    ASSERT_NE(source.NextRecord(record.data()), 0u);
    const HexLineList lines = source.Lines();
    const std::int32_t lineCount = source.LineCount();

    CDebugCapture capture;
    const Identity& id = GetParam();
    EXPECT_FALSE(source.LoadProductImage(id.vendorId, id.productId, id.interfaceNumber));
    EXPECT_EQ(source.Lines(), lines);
    EXPECT_EQ(source.LineCount(), lineCount);
    EXPECT_EQ(source.LinesRead(), 1);
    EXPECT_EQ(source.Cursor(), 1u);
    EXPECT_EQ(capture.Text(), "");
}

INSTANTIATE_TEST_SUITE_P(Identities, UnmappedIdentity,
                         ::testing::Values(Identity{"BootLoaderProduct", kVendor, kBootProduct, 2},
                                           Identity{"OtherInterface", kVendor, kProduct1, 0},
                                           Identity{"OtherVendor", kVendor + 1, kProduct1, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
