/*
 * Checks TransformImageBytes from three sides: applied twice it restores all 256 byte values, a
 * few text characters map to fixed stored bytes, and exactly the given length is written. The
 * round trip alone would accept any mapping that is its own inverse, so the fixed bytes pin down
 * which one it is.
 */
#include "imagelib/TransformImageBytes.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <string>

namespace {

std::array<char, 256> AllByteValues() {
    std::array<char, 256> bytes{};
    for (unsigned i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i);
    return bytes;
}

TEST(TransformImageBytesTest, AppliedTwiceGivesEveryByteBack) {
    const std::array<char, 256> plain = AllByteValues();
    std::array<char, 256> stored{};
    std::array<char, 256> back{};
    TransformImageBytes(plain.data(), 256, stored.data());
    TransformImageBytes(stored.data(), 256, back.data());
    EXPECT_EQ(back, plain);
    // Plain copying would also pass the round trip, so each byte must differ from its stored form.
    for (unsigned i = 0; i < plain.size(); ++i) {
        EXPECT_NE(stored[i], plain[i]) << "byte " << i << " is stored as it is";
    }
}

// The stored images must keep decoding: the mapping is part of the stored format.
TEST(TransformImageBytesTest, MapsTextCharactersToKnownStoredBytes) {
    const std::string plain = ":09AF\r\n";
    const std::string expected = "\xD1\x9F\xA2\xEA\xB5\x9E\xA1";
    std::string stored(plain.size(), '\0');
    TransformImageBytes(plain.data(), static_cast<std::int32_t>(plain.size()), stored.data());
    EXPECT_EQ(stored, expected);
}

class TransformLengthTest : public testing::TestWithParam<std::int32_t> {};

TEST_P(TransformLengthTest, WritesExactlyLengthBytesAndNothingForZeroOrLess) {
    const std::int32_t length = GetParam();
    const std::string source(8, 'A');
    // The destination is longer than the largest length, 8, and pre-filled, so a write past the
    // end shows. With length 1, position 0 must hold the mapped 'A' and positions 1 to 15 must
    // keep 0x5A; with -1 all 16 must.
    std::string destination(16, '\x5A');
    TransformImageBytes(source.data(), length, destination.data());
    const std::size_t written = length > 0 ? static_cast<std::size_t>(length) : 0;
    for (std::size_t i = 0; i < destination.size(); ++i) {
        if (i < written) {
            EXPECT_EQ(destination[i], static_cast<char>(TransformByte('A'))) << "position " << i;
        } else {
            EXPECT_EQ(destination[i], '\x5A') << "position " << i << " was written";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, TransformLengthTest, testing::Values(INT_MIN, -1, 0, 1, 8));

}  // namespace
