#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

#include "DebugCapture.h"
#include "HexLines.h"
#include "image/HexSource.h"

namespace {

using namespace std::string_literals;

const std::string kFollowLine = ":00000001FF\n";  // read after a line the cursor passes

struct LineCase {
    const char* name;
    std::string line;
    bool isRecord;  // false: 0, the error trace, the cursor stays
    Bytes record;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

// A line of exactly length characters whose record ends at an embedded NUL.
std::string PaddedAfterNul(std::size_t length) {
    std::string line = ":00000001FF"s + '\0';
    line.resize(length - 1, 'x');
    return line + "\n";
}

const LineCase kLineCases[] = {
    {"NineBytes",
     ":0400000001020304F2\n",
     true,
     {0x04, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0xF2}},
    {"UpperCase", ":00000001FF\n", true, {0x00, 0x00, 0x00, 0x01, 0xFF}},
    {"LowerCase", ":00000001ff\n", true, {0x00, 0x00, 0x00, 0x01, 0xFF}},
    {"MixedCase", ":aBcDeF\n", true, {0xAB, 0xCD, 0xEF}},
    {"WithoutLineEnd", ":00000001FF", true, {0x00, 0x00, 0x00, 0x01, 0xFF}},
    // 255 data bytes with count, address, type and checksum: the longest Intel HEX record.
    {"LongestRecord", ":" + HexDigits(Counting(260)) + "\n", true, Counting(260)},
    {"ColonAndLineEnd", ":\n", true, {}},
    {"ColonAlone", ":", true, {}},
    {"LineOf999CharsEndsAtNul", PaddedAfterNul(999), true, {0x00, 0x00, 0x00, 0x01, 0xFF}},
    {"LetterBeforeColon", "x:00000001FF\n", false, {}},
    {"EmptyLine", "\n", false, {}},
    {"EmptyString", "", false, {}},
    {"NoColon", "00000001FF\n", false, {}},
    {"NonHexPair", ":000G0001FF\n", false, {}},
    {"OddDigitBeforeLineEnd", ":00000001F\n", false, {}},
    {"OddDigitAtEnd", ":00000001F", false, {}},
    {"CarriageReturn", ":00000001FF\r\n", false, {}},
    {"RecordOf261Bytes", ":" + HexDigits(Counting(261)) + "\n", false, {}},
    {"LineOf1000Chars", PaddedAfterNul(1000), false, {}},
    {"LineOf1000HexChars", ":" + std::string(998, '0') + "\n", false, {}},
};

class NextRecordLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(NextRecordLines, ConvertsOrStops) {
    const LineCase& c = GetParam();
    CHexSource source;
    ASSERT_TRUE(source.UseImageLines({c.line, kFollowLine}));
    CDebugCapture capture;

    // Room for the longest record and a guard band that must stay untouched.
    std::array<std::uint8_t, kRecordBufferSize + 16> destination;
    destination.fill(0xAA);
    const std::uint16_t peeked = source.PeekRecordLength();
    EXPECT_EQ(source.Cursor(), 0u);
    EXPECT_EQ(capture.Text(), "");

    const std::uint16_t count = source.NextRecord(destination.data());
    EXPECT_EQ(count, peeked);
    ASSERT_EQ(count, c.record.size());
    EXPECT_EQ(Bytes(destination.begin(), destination.begin() + count), c.record);
    for (std::size_t i = count; i < destination.size(); ++i) ASSERT_EQ(destination[i], 0xAA) << i;

    const std::uint16_t next = source.NextRecord(destination.data());
    if (c.isRecord) {
        EXPECT_EQ(capture.Text(), "");
        EXPECT_EQ(next, 5u);  // the line after it
        EXPECT_EQ(source.LinesRead(), 2);
        EXPECT_EQ(source.Cursor(), 2u);
    } else {
        EXPECT_EQ(capture.Text(), std::string(kNoRecordTrace) + kNoRecordTrace);
        EXPECT_EQ(next, 0u);  // stuck on the same line
        EXPECT_EQ(source.LinesRead(), 0);
        EXPECT_EQ(source.Cursor(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, NextRecordLines, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NextRecord, AfterTheLastLineGivesZeroWithoutTrace) {
    CHexSource source;
    ASSERT_TRUE(source.UseImageLines({kFollowLine}));
    CDebugCapture capture;
    std::array<std::uint8_t, kRecordBufferSize> destination{};
    EXPECT_EQ(source.NextRecord(destination.data()), 5u);
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(source.PeekRecordLength(), 0u);
        EXPECT_EQ(source.NextRecord(destination.data()), 0u);
    }
    EXPECT_EQ(source.LinesRead(), 1);
    EXPECT_EQ(source.Cursor(), 1u);
    EXPECT_EQ(capture.Text(), "");
}

TEST(NextRecord, EmptySourceGivesZeroWithoutTrace) {
    CHexSource source;
    CDebugCapture capture;
    std::array<std::uint8_t, kRecordBufferSize> destination{};
    EXPECT_EQ(source.PeekRecordLength(), 0u);
    EXPECT_EQ(source.NextRecord(destination.data()), 0u);
    EXPECT_EQ(source.LinesRead(), 0);
    EXPECT_EQ(capture.Text(), "");
}

TEST(NextRecord, CopiesTheLineIntoTheLineBuffer) {
    CHexSource source;
    ASSERT_TRUE(source.UseImageLines({":0400000001020304F2\n"}));
    std::array<std::uint8_t, kRecordBufferSize> destination{};
    ASSERT_EQ(source.NextRecord(destination.data()), 9u);
    EXPECT_STREQ(source.LineBuffer(), ":0400000001020304F2\n");
}

}  // namespace

// Every line of the table above as an image with the line after it, for the comparison of the
// old reader and the new.
std::vector<HexLineList> NextRecordCaseImages() {
    std::vector<HexLineList> images;
    for (const LineCase& c : kLineCases) images.push_back({c.line, kFollowLine});
    return images;
}
