// Reading an Intel HEX file of the user's: line ends of every kind give the records the image
// library's lines would give, and a file that cannot be read says why.

#include <gtest/gtest.h>

#include <cstdio>
#include <span>
#include <string>

#include "image/FirmwareImage.h"
#include "image/HexFile.h"

namespace {

struct SplitCase {
    const char* name;
    std::string text;
    HexLineList expected;  // the lines the text stands for, as the library hands lines out
};

class HexFileSplit : public testing::TestWithParam<SplitCase> {};

// The text reads as its lines do: the same verdict and line, the same records.
TEST_P(HexFileSplit, ReadsAsOneLineFeedEndedLinePerLine) {
    // Both sides go through the same check, so cases that are no valid image still prove
    // something: the fault and its line number must agree, and the line number shifts if the text
    // is split differently.
    const CFirmwareImage text = CFirmwareImage::FromText(GetParam().text);
    const CFirmwareImage lines = CFirmwareImage::FromLines(GetParam().expected);
    EXPECT_EQ(text.Verdict().fault, lines.Verdict().fault);
    EXPECT_EQ(text.Verdict().line, lines.Verdict().line);
    ASSERT_EQ(text.RecordCount(), lines.RecordCount());
    for (std::size_t i = 0; i < text.RecordCount(); ++i) {
        const std::span<const std::uint8_t> a = text.Record(i);
        const std::span<const std::uint8_t> b = lines.Record(i);
        // The form of std::equal with both end iterators also compares lengths, so a record that
        // is only the beginning of the other does not pass.
        EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << i;
    }
}

// These carry no line end, unlike the lines from HexLines.h, so that each case can add its own.
// The data checksum is F2 because 04 + 01 + 02 + 03 + 04 is 0x0E, and 0x100 - 0x0E is 0xF2.
const std::string kLinear = ":020000041D00DD";
const std::string kData = ":0400000001020304F2";
const std::string kEnd = ":00000001FF";

// In BlankLinesKept the first CR LF after the data ends that record, and the CR LF and LF that
// follow are one blank line each, which mixes both line ends in one text. An empty text stands for
// no lines, not for one blank line.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, HexFileSplit,
    testing::Values(SplitCase{"CrLf",
                              kLinear + "\r\n" + kData + "\r\n" + kEnd + "\r\n",
                              {kLinear + "\n", kData + "\n", kEnd + "\n"}},
                    SplitCase{"Lf",
                              kLinear + "\n" + kData + "\n" + kEnd + "\n",
                              {kLinear + "\n", kData + "\n", kEnd + "\n"}},
                    SplitCase{"LastLineWithoutEnd",
                              kLinear + "\n" + kData + "\n" + kEnd,
                              {kLinear + "\n", kData + "\n", kEnd + "\n"}},
                    SplitCase{"BlankLinesKept",
                              kLinear + "\r\n" + kData + "\r\n\r\n\n",
                              {kLinear + "\n", kData + "\n", "\n", "\n"}},
                    SplitCase{"BlankTailAfterTheEnd",
                              kLinear + "\r\n" + kData + "\r\n" + kEnd + "\r\n\r\n\n",
                              {kLinear + "\n", kData + "\n", kEnd + "\n", "\n", "\n"}},
                    SplitCase{"LoneCrStaysInItsLine", "a\rb\n", {"a\rb\n"}},
                    SplitCase{"Empty", "", {}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(HexFile, ReadsAFileIntoAWholeImage) {
    const std::string path = testing::TempDir() + "mendrix-hexfile-test.hex";
    // Binary mode keeps the CR LF pairs below exactly as they are written.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(":020000041D00DD\r\n:0400000001020304F2\r\n:00000001FF\r\n", file);
    // Closing flushes the text to disk, which must happen before the file is read back.
    std::fclose(file);
    CFirmwareImage image;
    const CError error = ReadFirmwareFile(path, image);
    ASSERT_FALSE(error.Failed()) << error.Text();
    EXPECT_TRUE(image.Whole());
    EXPECT_EQ(image.RecordCount(), 3u);
    std::remove(path.c_str());
}

TEST(HexFile, AMissingFileOrAFolderSaysWhy) {
    CFirmwareImage image;
    const CError missing = ReadFirmwareFile("/nonexistent-dir/firmware.hex", image);
    EXPECT_NE(missing.Text().find("No such file"), std::string::npos) << missing.Text();
    // On Linux a folder can often be opened for reading and fails only at the first read, so this
    // reaches a later step than the missing file does. Its wording is left open; it just must not
    // be empty.
    const CError folder = ReadFirmwareFile("/tmp", image);
    EXPECT_TRUE(folder.Failed());
    EXPECT_FALSE(folder.Text().empty());
    // Both failed reads were given this image, and neither may leave records in it.
    EXPECT_EQ(image.RecordCount(), 0u);
}

}  // namespace
