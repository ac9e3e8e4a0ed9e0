#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

#include "DebugCapture.h"
#include "HexLines.h"
#include "base/Crc16.h"
#include "image/FlashImage.h"
#include "image/HexSource.h"

namespace {

const Bytes kPad1{0xFF};
const Bytes kPad3{0xFF, 0xFF, 0xFF};
const Bytes kPad12(12, 0xFF);
const Bytes kData16 = Counting(16, 0x10);
const Bytes kData4{0x11, 0x22, 0x33, 0x44};

struct ImageCase {
    const char* name;
    HexLineList lines;
    std::uint32_t start;
    std::uint32_t length;
    Bytes range;  // the image bytes from start on; the CRC is taken of them
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const ImageCase& c, std::ostream* os) {
    *os << c.name;
}

const ImageCase kImageCases[] = {
    {"LinearWithoutBit31",
     {LinearLine(0x1D00), DataLine(0x0000, kData16)},
     0x9D000000u,
     16,
     kData16},
    {"LinearWithBit31", {LinearLine(0x9D00), DataLine(0x0000, kData16)}, 0x9D000000u, 16, kData16},
    {"EndRoundedUp",
     {LinearLine(0x1D00), DataLine(0x0000, Counting(17, 0x10))},
     0x9D000000u,
     20,
     Concat({Counting(17, 0x10), kPad3})},
    {"StartRoundedDown",
     {LinearLine(0x1D00), DataLine(0x0003, kData4)},
     0x9D000000u,
     8,
     Concat({kPad3, kData4, kPad1})},
    {"BootFlashIgnored",
     {LinearLine(0x1D00), DataLine(0x0000, kData16), LinearLine(0x1FC0), DataLine(0x0000, kData4),
      LinearLine(0x9FC0), DataLine(0x0100, kData4), LinearLine(0xFFFF), DataLine(0xFFF0, kData4)},
     0x9D000000u,
     16,
     kData16},
    {"LaterLineWinsOverlap",
     {LinearLine(0x1D00), DataLine(0x0000, kData4), DataLine(0x0002, {0x99, 0x98})},
     0x9D000000u,
     4,
     {0x11, 0x22, 0x99, 0x98}},
    {"LaterLineWinsOverlapReversed",
     {LinearLine(0x1D00), DataLine(0x0002, {0x99, 0x98}), DataLine(0x0000, kData4)},
     0x9D000000u,
     4,
     kData4},
    {"RecordsInAnyOrderWithGap",
     {LinearLine(0x1D00), DataLine(0x0010, kData4), DataLine(0x0000, kData4)},
     0x9D000000u,
     20,
     Concat({kData4, kPad12, kData4})},
    {"EndOfFileDoesNotEndTheWalk",
     {LinearLine(0x1D00), DataLine(0x0000, kData4), EndOfFileLine(), LinearLine(0x1D00),
      DataLine(0x0010, kData4), EndOfFileLine()},
     0x9D000000u,
     20,
     Concat({kData4, kPad12, kData4})},
    {"EndOfFileResetsTheBases",
     {LinearLine(0x1D00), EndOfFileLine(), DataLine(0x0000, kData4)},
     0,
     0,
     {}},
    {"ExtendedLinearResetsSegment",
     {SegmentLine(0xF000), LinearLine(0x1D00), DataLine(0x0000, kData4)},
     0x9D000000u,
     4,
     kData4},
    {"SegmentPlacesBelowTheBuffer",
     {LinearLine(0x1D00), SegmentLine(0x1000), DataLine(0x0000, kData4)},
     0,
     0,
     {}},
    {"BeforeAnyAddressRecord", {DataLine(0x0000, kData4)}, 0, 0, {}},
    // A data record of no bytes counts in the range as the others do.
    {"EmptyDataRecordCountsInTheRange",
     {LinearLine(0x1D00), DataLine(0x0010, {}), DataLine(0x0000, kData4)},
     0x9D000000u,
     16,
     Concat({kData4, kPad12})},
    {"OnlyAnEmptyDataRecord", {LinearLine(0x1D00), DataLine(0x1000, {})}, 0x9D001000u, 0, {}},
    {"AtTheEndOfTheBuffer",
     {LinearLine(0x1D4F), DataLine(0xFFF0, kData16)},
     0x9D4FFFF0u,
     16,
     kData16},
    {"OutsideTheBufferLeftOut",
     {LinearLine(0x1D00), DataLine(0x0000, kData4), LinearLine(0x1D50), DataLine(0x0000, kData4),
      LinearLine(0x9FBF), DataLine(0xFFF0, kData4), LinearLine(0x1CFF), DataLine(0xFFF8, kData16)},
     0x9D000000u,
     4,
     kData4},
    {"RunningPastTheEndLeftOut",
     {LinearLine(0x1D00), DataLine(0x0000, kData4), LinearLine(0x1D4F), DataLine(0xFFF8, kData16)},
     0x9D000000u,
     4,
     kData4},
    {"DataShorterThanItsCountLeftOut",
     {LinearLine(0x1D00), DataLine(0x0000, kData4), ":FF00100011\n", ":10002000AABB\n", ":000000\n",
      DataLine(0x0008, kData4)},
     0x9D000000u,
     12,
     Concat({kData4, Bytes(4, 0xFF), kData4})},
    {"AddressRecordWithoutItsBytesLeftOut",
     {LinearLine(0x1D00), ":0000000400\n", ":01000004FF\n", DataLine(0x0000, kData4)},
     0x9D000000u,
     4,
     kData4},
    {"BadLineEndsTheWalk",
     {LinearLine(0x1D00), DataLine(0x0000, kData4), "x:00000001FF\n", DataLine(0x0010, kData4)},
     0x9D000000u,
     4,
     kData4},
    {"OnlyEndOfFile", {EndOfFileLine()}, 0, 0, {}},
    {"NoLines", {}, 0, 0, {}},
};

class ImageInfo : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImageInfo, StartLengthAndCrc) {
    const ImageCase& c = GetParam();
    CHexSource source;
    (void)source.UseImageLines(c.lines);
    std::uint32_t start = 1;
    std::uint32_t length = 1;
    std::uint16_t crc = 1;
    source.GetImageInfo(start, length, crc);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(length, c.length);
    ASSERT_EQ(c.range.size(), c.length);
    EXPECT_EQ(crc, Crc16(c.range.data(), static_cast<std::uint32_t>(c.range.size())));
    // The image holds the range and nothing beyond it.
    if (c.length != 0) {
        EXPECT_EQ(source.FlashImageStart(), c.start);
        EXPECT_EQ(source.FlashImage(), c.range);
    } else {
        EXPECT_TRUE(source.FlashImage().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Images, ImageInfo, ::testing::ValuesIn(kImageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageInfo, RebuiltFromNothingOnEveryCall) {
    CHexSource wide;
    (void)wide.UseImageLines(
        {LinearLine(0x1D00), DataLine(0x0000, kData16), DataLine(0x0010, kData16)});
    CHexSource sparse;
    (void)sparse.UseImageLines(
        {LinearLine(0x1D00), DataLine(0x0000, {0x01}), DataLine(0x001F, {0x02})});

    std::uint32_t start[3];
    std::uint32_t length[3];
    std::uint16_t crc[3];
    sparse.GetImageInfo(start[0], length[0], crc[0]);
    wide.GetImageInfo(start[1], length[1], crc[1]);  // fills the sparse image's gaps
    sparse.GetImageInfo(start[2], length[2], crc[2]);

    const Bytes expected = Concat({{0x01}, Bytes(30, 0xFF), {0x02}});
    EXPECT_EQ(crc[0], Crc16(expected.data(), 32));
    EXPECT_NE(crc[1], crc[0]);
    EXPECT_EQ(start[2], start[0]);
    EXPECT_EQ(length[2], length[0]);
    EXPECT_EQ(crc[2], crc[0]);
}

TEST(ImageInfo, RewindsAndCountsTheRecordsRead) {
    CHexSource source;
    ASSERT_TRUE(source.UseImageLines(
        {LinearLine(0x1D00), DataLine(0x0000, kData4), "bad line\n", EndOfFileLine()}));
    // Two lines read before, the cursor stuck on the bad line: only a rewind reads them again.
    std::array<std::uint8_t, kRecordBufferSize> record{};
    {
        CDebugCapture before;
        while (source.NextRecord(record.data()) != 0) {
        }
    }
    ASSERT_EQ(source.LinesRead(), 2);
    ASSERT_EQ(source.Cursor(), 2u);
    std::uint32_t start;
    std::uint32_t length;
    std::uint16_t crc;
    CDebugCapture capture;
    for (int call = 1; call <= 2; ++call) {
        source.GetImageInfo(start, length, crc);
        EXPECT_EQ(source.LinesRead(), 2 + 2 * call);
        EXPECT_EQ(source.Cursor(), 2u);  // on the line that is no record
        EXPECT_EQ(start, 0x9D000000u);
        EXPECT_EQ(length, 4u);
    }
    EXPECT_EQ(capture.Text(), std::string(kNoRecordTrace) + kNoRecordTrace);
}

}  // namespace

// Every image of the table above, for the comparison of the old reader and the new.
std::vector<HexLineList> ImageInfoCaseImages() {
    std::vector<HexLineList> images;
    for (const ImageCase& c : kImageCases) images.push_back(c.lines);
    return images;
}
