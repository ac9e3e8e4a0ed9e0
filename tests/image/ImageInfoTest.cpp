/*
 * Feeds short lists of records to MeasureFlashWithCrc and compares the start, length and CRC it
 * returns, then has LayOutFlash rebuild the bytes of that range. The table cases go through
 * RecordsOf, which turns text into raw records with hardly any checks, so that misplaced or
 * cut-off records reach the layout too. The remaining tests measure one image twice with another
 * in between, and look at the range a CFirmwareImage carries when its lines are good and when one
 * is not.
 */
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

#include "HexLines.h"
#include "base/Crc16.h"
#include "image/FirmwareImage.h"
#include "image/FlashLayout.h"

namespace {

// The records of `lines` in turn, up to the first line that is no run of digit pairs after a
// colon (or holds none): the layout is tested on its own here, on records the whole-image check
// would refuse too.
std::vector<Bytes> RecordsOf(const HexLineList& lines) {
    std::vector<Bytes> records;
    for (const std::string& line : lines) {
        std::string body = line;
        if (!body.empty() && body.back() == '\n') body.pop_back();
        // The shortest line taken is a colon and one pair. A colon plus whole pairs has an odd
        // length, so an even one means a digit without its partner.
        if (body.size() < 3 || body[0] != ':' || body.size() % 2 == 0) break;
        Bytes record;
        for (std::size_t i = 1; i < body.size(); i += 2) {
            const std::string pair = body.substr(i, 2);
            // Checked before std::stoul, which would throw on a pair like "zz" and accept "+1" or
            // " 1". This break leaves only the inner loop, with the record still short.
            if (pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) break;
            record.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
        }
        // Catches the short record of a bad pair: ":00000001FF" has 11 characters and gives 5
        // bytes, and 5 * 2 + 1 = 11. A mismatch ends the whole walk, so later good lines are not
        // read either.
        if (record.size() * 2 + 1 != body.size()) break;
        records.push_back(std::move(record));
    }
    return records;
}

const Bytes kPad1{0xFF};
const Bytes kPad3{0xFF, 0xFF, 0xFF};
// The parentheses matter: twelve bytes of 0xFF, where braces would make the two bytes 12 and 0xFF.
// It is the hole between four bytes at 0x0000 and the next record at 0x0010.
const Bytes kPad12(12, 0xFF);
const Bytes kData16 = Counting(16, 0x10);
const Bytes kData4{0x11, 0x22, 0x33, 0x44};

struct ImageCase {
    const char* name;
    HexLineList lines;
    // Expected with bit 31 set, so upper halves 0x1D00 and 0x9D00 both give 0x9D000000. It is 0
    // when no record lands in the buffer, but a lone empty data record still sets it.
    std::uint32_t start;
    // Counts up to a multiple of four: 17 data bytes from an aligned start give 20.
    std::uint32_t length;
    Bytes range;  // the image bytes from start on; the CRC is taken of them
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const ImageCase& c, std::ostream* os) {
    *os << c.name;
}

// Where records overlap, the order of the lines decides and not the address: the same two records
// give 11 22 99 98 or 11 22 33 44. At the upper edge, 16 bytes at 0x9D4FFFF0 end exactly at
// 0x9D500000 and count, while 16 bytes at 0x9D4FFFF8 run past it and are left out whole, not cut.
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
    const std::vector<Bytes> records = RecordsOf(c.lines);
    const CFlashRange range = MeasureFlashWithCrc(records);
    EXPECT_EQ(range.start, c.start);
    EXPECT_EQ(range.length, c.length);
    // Stops on a table row whose bytes and length disagree, since the comparisons after it take
    // c.range as the truth.
    ASSERT_EQ(c.range.size(), c.length);
    // The CRC covers the padding as well, so a wrong fill byte fails here even when start and
    // length are right.
    EXPECT_EQ(range.crc, Crc16(c.range.data(), static_cast<std::uint32_t>(c.range.size())));
    // The layout holds the range and nothing beyond it.
    EXPECT_EQ(LayOutFlash(records, range), c.range);
}

// The case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Images, ImageInfo, ::testing::ValuesIn(kImageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageInfo, EveryLayoutStartsFromErasedFlash) {
    const std::vector<Bytes> wide =
        RecordsOf({LinearLine(0x1D00), DataLine(0x0000, kData16), DataLine(0x0010, kData16)});
    // One byte at 0x0000 and one at 0x001F span 32 bytes with 30 unwritten between them, the same
    // span that the other image fills completely.
    const std::vector<Bytes> sparse =
        RecordsOf({LinearLine(0x1D00), DataLine(0x0000, {0x01}), DataLine(0x001F, {0x02})});

    const CFlashRange first = MeasureFlashWithCrc(sparse);
    const CFlashRange between = MeasureFlashWithCrc(wide);  // would fill the sparse one's gaps
    const CFlashRange again = MeasureFlashWithCrc(sparse);

    const Bytes expected = Concat({{0x01}, Bytes(30, 0xFF), {0x02}});
    EXPECT_EQ(first.crc, Crc16(expected.data(), 32));
    EXPECT_EQ(LayOutFlash(sparse, first), expected);
    // Shows that the image measured in between really has another CRC; otherwise the repeated
    // measurement could not reveal bytes left over from it.
    EXPECT_NE(between.crc, first.crc);
    EXPECT_EQ(again.start, first.start);
    EXPECT_EQ(again.length, first.length);
    EXPECT_EQ(again.crc, first.crc);
}

// An image with a line that is no record has no range at all: not the range of the records
// before that line.
TEST(ImageInfo, ALineThatIsNoRecordLeavesTheImageWithoutRange) {
    const CFirmwareImage image = CFirmwareImage::FromLines(
        {LinearLine(0x1D00), DataLine(0x0000, kData4), "bad line\n", EndOfFileLine()});
    EXPECT_EQ(image.Verdict().fault, EImageFault::NoColon);
    EXPECT_EQ(image.Verdict().line, 3);
    EXPECT_FALSE(image.Range().placed);
    EXPECT_EQ(image.Range().length, 0u);
    EXPECT_EQ(image.Range().crc, 0u);
}

// A whole image's range is the layout of its records.
TEST(ImageInfo, AWholeImageCarriesTheRangeOfItsRecords) {
    const HexLineList lines = {LinearLine(0x1D00), DataLine(0x0003, kData4), EndOfFileLine()};
    const CFirmwareImage image = CFirmwareImage::FromLines(lines);
    ASSERT_TRUE(image.Whole());
    EXPECT_EQ(image.Range().start, 0x9D000000u);
    // The data fills 0x9D000003 to 0x9D000006. The start goes down to 0x9D000000 and the end up to
    // 0x9D000008, which gives three pad bytes, four data bytes and one pad byte.
    EXPECT_EQ(image.Range().length, 8u);
    const Bytes range = Concat({kPad3, kData4, kPad1});
    EXPECT_EQ(image.Range().crc, Crc16(range.data(), 8));
    EXPECT_EQ(image.FlashBytes(), range);
}

}  // namespace
