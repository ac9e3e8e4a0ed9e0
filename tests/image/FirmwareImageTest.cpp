// The firmware image read once: its records keep their lines, the text of a file reads as the
// library's lines do, and a damaged image keeps nothing to send.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HexLines.h"
#include "image/FirmwareImage.h"

namespace {

// Three lines that make the smallest whole image used here: the upper address half 0x1D00, 16 data
// bytes at offset 0, and the end record.
const std::string kLinear = LinearLine(0x1D00);
const std::string kData = DataLine(0x0000, Counting(16));
const std::string kEnd = EndOfFileLine();

// Copies the record's view into a vector, so that it can be compared with == against what Record()
// builds.
Bytes RecordBytes(const CFirmwareImage& image, std::size_t index) {
    const std::span<const std::uint8_t> record = image.Record(index);
    return {record.begin(), record.end()};
}

TEST(FirmwareImage, RecordsKeepTheirLinesAndTheBlankTailIsNoRecord) {
    const CFirmwareImage image = CFirmwareImage::FromLines({kLinear, kData, kEnd, "\n", " \n"});
    ASSERT_TRUE(image.Whole());
    ASSERT_EQ(image.RecordCount(), 3u);
    EXPECT_EQ(image.Verdict().recordLines, 3);
    // A record is kept with its count, address, type and checksum, not just its data: here 02 00
    // 00 04 1D 00 DD.
    EXPECT_EQ(RecordBytes(image, 0), Record(0x04, 0, {0x1D, 0x00}));
    EXPECT_EQ(RecordBytes(image, 1), Record(0x00, 0, Counting(16)));
    EXPECT_EQ(RecordBytes(image, 2), Record(0x01, 0, {}));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(image.RecordLine(i), static_cast<int>(i + 1));
    // The lines place the data at 0x1D000000, but the range reports the same flash with the top
    // bit set, 0x9D000000.
    EXPECT_EQ(image.Range().start, 0x9D000000u);
    EXPECT_EQ(image.Range().length, 16u);
    EXPECT_EQ(image.FlashBytes(), Counting(16));
}

// Three kinds of damage: no end record, a stray character before a colon, and no lines at all. In
// each case the records, the range and the flash bytes must all be empty, so a caller that
// overlooks the verdict finds nothing to send.
TEST(FirmwareImage, ADamagedImageKeepsItsVerdictAndNothingToSend) {
    for (const HexLineList& lines :
         {HexLineList{kLinear, kData}, HexLineList{kLinear, "x" + kData, kEnd}, HexLineList{}}) {
        const CFirmwareImage image = CFirmwareImage::FromLines(lines);
        EXPECT_FALSE(image.Whole());
        EXPECT_EQ(image.RecordCount(), 0u);
        EXPECT_FALSE(image.Range().placed);
        EXPECT_EQ(image.Range().length, 0u);
        EXPECT_TRUE(image.FlashBytes().empty());
    }
    // An image that was never loaded gives the same verdict as an empty list of lines.
    EXPECT_EQ(CFirmwareImage().Verdict().fault, EImageFault::NoLines);
}

struct TextCase {
    const char* name;
    std::string text;
    EImageFault fault;
    // Counted from 1; 0 when there is no fault or when the fault belongs to no single line.
    std::int32_t line;
};

class FirmwareImageText : public testing::TestWithParam<TextCase> {};

// A file's line ends: LF or CR LF, the last line with or without one, read as the same lines.
TEST_P(FirmwareImageText, ReadsLineEndsAsTheLibrarysLines) {
    const TextCase& c = GetParam();
    const CFirmwareImage image = CFirmwareImage::FromText(c.text);
    EXPECT_EQ(image.Verdict().fault, c.fault) << DescribeImageFault(image.Verdict().fault);
    EXPECT_EQ(image.Verdict().line, c.line);
    if (c.fault == EImageFault::None) {
        // The same image built from lines is the reference, so a good text must match it record by
        // record and in its CRC, not merely pass the check.
        const CFirmwareImage lines = CFirmwareImage::FromLines({kLinear, kData, kEnd});
        ASSERT_EQ(image.RecordCount(), lines.RecordCount());
        for (std::size_t i = 0; i < lines.RecordCount(); ++i)
            EXPECT_EQ(RecordBytes(image, i), RecordBytes(lines, i));
        EXPECT_EQ(image.Range().crc, lines.Range().crc);
    }
}

// Drops the last character unseen and adds CR LF, so the line passed in must end in a single LF.
std::string Crlf(std::string line) {
    return line.substr(0, line.size() - 1) + "\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FirmwareImageText,
    testing::Values(
        TextCase{"Lf", kLinear + kData + kEnd, EImageFault::None, 0},
        TextCase{"CrLf", Crlf(kLinear) + Crlf(kData) + Crlf(kEnd), EImageFault::None, 0},
        TextCase{"LastLineWithoutEnd", kLinear + kData + ":00000001FF", EImageFault::None, 0},
        TextCase{"BlankCrLfTail", kLinear + kData + kEnd + "\r\n\r\n", EImageFault::None, 0},
        TextCase{"TwoCarriageReturns", kLinear + kData + ":00000001FF\r\r\n",
                 EImageFault::NotHexDigits, 3},
        TextCase{"LoneCarriageReturn", kLinear + ":00\r" + kData + kEnd, EImageFault::NotHexDigits,
                 2},
        TextCase{"Empty", "", EImageFault::NoLines, 0},
        TextCase{"OneLineEnd", "\n", EImageFault::BlankLine, 1}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

}  // namespace
