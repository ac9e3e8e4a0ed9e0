// The whole-image check: every fault is found on its line, and a good image passes with the
// lines that are to be sent.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "HexLines.h"
#include "image/FirmwareImage.h"
#include "image/ImageCheck.h"
#include "image/ProductImage.h"
#include "imagelib/Tolvane.h"

namespace {

// A line of `bytes` followed by the checksum that makes them sum to zero.
std::string LineWithChecksum(Bytes bytes) {
    // Unlike Record, this takes the count byte from the caller, so a line can have a wrong count
    // or an odd type and still a right checksum. That way the check fails for the intended reason:
    // {0, 0, 0, 6} becomes ":00000006FA".
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
    bytes.push_back(static_cast<std::uint8_t>(0x100 - sum));
    return Line(bytes);
}

std::string Lowered(std::string text) {
    // tolower is undefined for negative values, hence the cast to unsigned char. The colon and the
    // line end pass through unchanged.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The good image that most cases start from: each damaged case changes or adds as little as it
// can, so that only one fault is there to be found.
const std::string kLinear = LinearLine(0x1D00);
const std::string kData = DataLine(0x0000, Counting(16));
const std::string kEnd = EndOfFileLine();

struct CheckCase {
    const char* name;
    std::vector<std::string> lines;
    EImageFault fault;
    std::int32_t line;         // 1-based; 0 for the whole image
    // 0 for every damaged image. Blank lines after the end record are not counted.
    std::int32_t recordLines;  // lines to send when the image is good
};

class ImageCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(ImageCheck, FindsTheFaultOnItsLine) {
    const CheckCase& c = GetParam();
    // The verdict is copied into result, so it outlives the temporary image it came from.
    const CImageCheckResult result =
        CFirmwareImage::FromLines(HexLineList(c.lines.begin(), c.lines.end())).Verdict();
    EXPECT_EQ(result.fault, c.fault) << DescribeImageFault(result.fault);
    EXPECT_EQ(result.line, c.line);
    EXPECT_EQ(result.recordLines, c.recordLines);
}

// Cuts the last digit together with the LF and puts the LF back, which leaves an odd number of
// digits. The line must end in an LF.
std::string WithoutLastDigit(const std::string& line) {
    return line.substr(0, line.size() - 2) + "\n";
}
// The character before the LF is the low digit of the checksum. It becomes 0, or 1 if it was 0
// already, so it differs whatever the data was.
std::string WithLastDigitChanged(const std::string& line) {
    std::string changed = line;
    char& digit = changed[changed.size() - 2];
    digit = digit == '0' ? '1' : '0';
    return changed;
}

// The boundary cases work on exact addresses. Program flash ends at 0x1D500000: 16 bytes from
// 0x1D4FFFF0 end right there and pass, while 16 from 0x1D4FFFF8 reach 0x1D500008 and straddle. At
// the start, 0x9CFFFFF8 + 16 is 0x9D000008, eight bytes inside. The longest record is 255 data
// bytes plus 5, or 260, so 261 bytes are too many. Writing 0x30 over 0xF0 passes because it only
// turns ones into zeros.
const CheckCase kCheckCases[] = {
    CheckCase{"Good", {kLinear, kData, kEnd}, EImageFault::None, 0, 3},
    CheckCase{"LowerCaseAndLongestRecord",
              {Lowered(kLinear), Lowered(DataLine(0x0100, Counting(255))), Lowered(kEnd)},
              EImageFault::None,
              0,
              3},
    CheckCase{"SegmentStartAndBootFlashRecords",
              {SegmentLine(0x1000), DataLine(0, Counting(4)), kLinear, kData,
               LineWithChecksum({4, 0, 0, 5, 0x9D, 0, 0x10, 0}), LinearLine(0x1FC0),
               DataLine(0, Counting(8)), LineWithChecksum({4, 0, 0, 3, 0, 0, 0, 0}), kEnd},
              EImageFault::None,
              0,
              9},
    CheckCase{"BlankLinesAfterTheEndAreNotSent",
              {kLinear, kData, kEnd, "\n", "  \t\n", "\r\n", ""},
              EImageFault::None,
              0,
              3},
    CheckCase{"LastLineWithoutLineEnd", {kLinear, kData, ":00000001FF"}, EImageFault::None, 0, 3},
    CheckCase{"NoLines", {}, EImageFault::NoLines, 0, 0},
    CheckCase{"BlankLineBeforeTheEnd", {kLinear, "\n", kData, kEnd}, EImageFault::BlankLine, 2, 0},
    CheckCase{"CharacterBeforeColon", {kLinear, "x" + kData, kEnd}, EImageFault::NoColon, 2, 0},
    CheckCase{"NonHexDigit",
              {kLinear, ":1000000G" + kData.substr(9), kEnd},
              EImageFault::NotHexDigits,
              2,
              0},
    CheckCase{"OddDigitLeftOver",
              {kLinear, WithoutLastDigit(kData), kEnd},
              EImageFault::NotHexDigits,
              2,
              0},
    CheckCase{"CarriageReturnLeftInTheLine",
              {kLinear, kData.substr(0, kData.size() - 1) + "\r\n", kEnd},
              EImageFault::NotHexDigits,
              2,
              0},
    CheckCase{"TooShort", {kLinear, ":00000001\n", kEnd}, EImageFault::TooShort, 2, 0},
    CheckCase{"LongerThanAnyRecord",
              {kLinear, Line(Counting(261)), kEnd},
              EImageFault::LineTooLong,
              2,
              0},
    CheckCase{"CountAboveTheData",
              {kLinear,
               LineWithChecksum({0x10, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}),
               kEnd},
              EImageFault::CountMismatch,
              2,
              0},
    CheckCase{"ChecksumWrong",
              {kLinear, kData, WithLastDigitChanged(kData), kEnd},
              EImageFault::BadChecksum,
              3,
              0},
    CheckCase{"UnknownRecordType",
              {kLinear, LineWithChecksum({0, 0, 0, 6}), kEnd},
              EImageFault::UnknownType,
              2,
              0},
    CheckCase{"AddressRecordWithOneByte",
              {LineWithChecksum({1, 0, 0, 4, 0x1D}), kData, kEnd},
              EImageFault::BadTypeLength,
              1,
              0},
    CheckCase{"EndOfFileWithData",
              {kLinear, kData, LineWithChecksum({1, 0, 0, 1, 0})},
              EImageFault::BadTypeLength,
              3,
              0},
    CheckCase{
        "DataAfterTheEnd", {kLinear, kData, kEnd, "\n", kData}, EImageFault::DataAfterEnd, 5, 0},
    CheckCase{"CutShortWithoutEnd", {kLinear, kData}, EImageFault::NoEndOfFile, 0, 0},
    CheckCase{"DataOutsideProgramFlashOnly", {kData, kEnd}, EImageFault::NoFlashData, 0, 0},
    CheckCase{"BootFlashOnly", {LinearLine(0x1FC0), kData, kEnd}, EImageFault::NoFlashData, 0, 0},
    CheckCase{
        "EmptyDataRecordsOnly", {kLinear, DataLine(0, {}), kEnd}, EImageFault::NoFlashData, 0, 0},
    // The tablet would write half the record, and the CRC's range leaves all of it out.
    CheckCase{"DataStraddlingTheEndOfProgramFlash",
              {kLinear, kData, LinearLine(0x1D4F), DataLine(0xFFF8, Counting(16)), kEnd},
              EImageFault::StraddlesFlash,
              4,
              0},
    CheckCase{"DataStraddlingTheStartOfProgramFlash",
              {LinearLine(0x9CFF), DataLine(0xFFF8, Counting(16)), kLinear, kData, kEnd},
              EImageFault::StraddlesFlash,
              2,
              0},
    CheckCase{"DataEndingRightAtTheEndOfProgramFlash",
              {LinearLine(0x1D4F), DataLine(0xFFF0, Counting(16)), kEnd},
              EImageFault::None,
              0,
              3},
    CheckCase{"DataEndingRightBeforeProgramFlash",
              {LinearLine(0x1CFF), DataLine(0xFFF0, Counting(16)), kLinear, kData, kEnd},
              EImageFault::None,
              0,
              5},
    CheckCase{"RewriteThatOnlyClearsMoreBits",
              {kLinear, DataLine(0, Bytes(16, 0xF0)), DataLine(8, Bytes(16, 0x30)), kEnd},
              EImageFault::None,
              0,
              4}};

// The name of a case becomes part of the test's name, so it must be unique in the table and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(Lines, ImageCheck, testing::ValuesIn(kCheckCases),
                         [](const testing::TestParamInfo<CheckCase>& info) {
                             return std::string(info.param.name);
                         });

// Faults that two lines make together: the line at fault, and the line it conflicts with.
struct TwoLineCase {
    const char* name;
    std::vector<std::string> lines;
    EImageFault fault;
    // The later of the two lines is the one at fault; otherLine is the earlier one that it
    // conflicts with.
    std::int32_t line;
    std::int32_t otherLine;
    // Null where only the verdict is checked and not the wording.
    const char* text;  // what DamagedImageText says after the fault's line
};

TEST(ImageCheck, FaultsOfTwoLinesNameBoth) {
    // Types 3 and 5, the two start address records. They are no fault in themselves: the good case
    // SegmentStartAndBootFlashRecords has both, but there an address record or the end of the file
    // follows, never data directly.
    const std::string startSegment = LineWithChecksum({4, 0, 0, 3, 0, 0, 0x10, 0});
    const std::string startLinear = LineWithChecksum({4, 0, 0, 5, 0x9D, 0, 0x10, 0});
    const TwoLineCase cases[] = {
        {"DataAfterStartSegment",
         {kLinear, kData, startSegment, DataLine(0x10, Counting(4)), kEnd},
         EImageFault::DataAfterStartRecord,
         4,
         3,
         "data record after a start address record with no address record between them; the "
         "start address record is line 3"},
        {"DataAfterStartLinear",
         {kLinear, kData, startLinear, DataLine(0x20, Counting(4)), kEnd},
         EImageFault::DataAfterStartRecord,
         4,
         3,
         nullptr},
        {"LaterRecordSetsBitsAnEarlierCleared",
         {kLinear, DataLine(0, Bytes(16, 0x00)), DataLine(0x40, Counting(16)),
          DataLine(4, Bytes(4, 0xFF)), kEnd},
         EImageFault::SetsClearedBits,
         4,
         2,
         "the record sets flash bits that an earlier record of the same address cleared (flash "
         "can only clear bits until it is erased); the earlier record is line 2"},
        {"TheFirstRecordToClearTheBitIsNamed",
         {kLinear, kData, DataLine(0, Bytes(16, 0x00)), DataLine(0, Bytes(16, 0x01)), kEnd},
         EImageFault::SetsClearedBits,
         4,
         2,
         nullptr},
    };
    for (const TwoLineCase& c : cases) {
        const CFirmwareImage image =
            CFirmwareImage::FromLines(HexLineList(c.lines.begin(), c.lines.end()));
        const CImageCheckResult& result = image.Verdict();
        EXPECT_EQ(result.fault, c.fault) << c.name << ": " << DescribeImageFault(result.fault);
        EXPECT_EQ(result.line, c.line) << c.name;
        EXPECT_EQ(result.otherLine, c.otherLine) << c.name;
        // The records before the fault are dropped as well, so no part of a damaged image can be
        // sent.
        EXPECT_EQ(image.RecordCount(), 0u) << c.name;
        EXPECT_FALSE(image.Range().placed) << c.name;
        if (c.text == nullptr) continue;
        // The fault's own line comes first in the message; the earlier line is named inside
        // c.text, which is why the expected texts carry their line numbers written out.
        EXPECT_EQ(DamagedImageText(result),
                  "The firmware image is damaged: line " + std::to_string(c.line) + ": " + c.text +
                      ". Nothing was sent to the tablet.")
            << c.name;
    }
}

TEST(ImageCheck, DamagedImageTextNamesTheLineAndTheFault) {
    // Filled in by hand, since the text depends on the result alone and needs no image of 3000
    // lines.
    CImageCheckResult result;
    result.fault = EImageFault::BadChecksum;
    result.line = 3000;
    EXPECT_EQ(DamagedImageText(result),
              "The firmware image is damaged: line 3000: checksum wrong. Nothing was sent to the "
              "tablet.");
    result.fault = EImageFault::NoEndOfFile;
    result.line = 0;
    EXPECT_EQ(DamagedImageText(result),
              "The firmware image is damaged: no end-of-file record (the image is cut short). "
              "Nothing was sent to the tablet.");
}

// Blank lines are forgiven only behind the end record. Without that record the image counts as cut
// short, and even its two sound lines give no records.
TEST(ImageCheck, TheBlankLinesAfterTheEndAreNoRecordsAndDamagedImagesHaveNone) {
    const CFirmwareImage image = CFirmwareImage::FromLines({kLinear, kData, kEnd, "\n", "\n"});
    ASSERT_TRUE(image.Whole());
    EXPECT_EQ(image.RecordCount(), 3u);

    const CFirmwareImage cut = CFirmwareImage::FromLines({kLinear, kData});
    EXPECT_EQ(cut.Verdict().fault, EImageFault::NoEndOfFile);
    EXPECT_EQ(cut.RecordCount(), 0u);
}

TEST(ImageCheck, EveryImageTheLibraryCarriesPasses) {
    SupportDeviceInfo rows[6] = {};
    // Stops the test if the list no longer has six rows, as the loop below relies on every row
    // being filled.
    ASSERT_EQ(Kro_GetSupportDeviceList(rows), 6);
    int images = 0;
    for (const SupportDeviceInfo& row : rows) {
        const auto image = LoadProductImage(row.vendorId, row.productId, row.interfaceNumber);
        // A listed device may have no image in the library; such a row is passed over and not
        // counted.
        if (!image) continue;
        ++images;
        EXPECT_TRUE(image->Whole()) << row.productId << ": " << DamagedImageText(image->Verdict());
        // The verdict's count and the records kept must agree, for real images as for the small
        // ones above.
        EXPECT_EQ(image->RecordCount(), static_cast<std::size_t>(image->Verdict().recordLines));
    }
    // Without this the test would pass even if no row had led to an image.
    EXPECT_GT(images, 0);
}

}  // namespace
