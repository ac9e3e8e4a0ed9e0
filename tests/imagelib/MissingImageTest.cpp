// A test build of the library that embeds the sample images except 142 (image index 0), an
// empty 108 (index 1), and two made-up texts as 122 (index 3) and 124 (index 4).

#include <gtest/gtest.h>

#include <string>
#include "ImageErrors.h"

#include "TestFiles.h"
#include "imagelib/Tolvane.h"

namespace {

constexpr char kUntouched = '\x5A';

struct VariantCase {
    const char* name;
    std::int32_t imageIndex;
    std::int32_t encryptResult;  // size, or the error both exports give
    std::string text;            // what Kro_EncryptHex writes
    HexLineList lines;           // what Kro_GetAsciiData appends
};

// Built by a function because the sample's size, text and lines come from a file read at run time.
std::vector<VariantCase> VariantCases() {
    std::string sample;
    EXPECT_TRUE(ReadWholeFile(std::string(MENDRIX_SAMPLE_IMAGE_DIR) + "/133.hex", sample));
    // Only CR LF ends a line. The lone CR and the lone LF stay inside their lines, the empty line
    // counts as one, and the trailing F, which no CR LF follows, is not among the expected lines.
    const std::string oddLines = "A\r\nB\rC\r\n\r\nD\nE\r\nF";
    return {
        {"MissingImage", 0, kMissingImageResult, "", {}},
        {"EmptyImage", 1, kEmptyImageResult, "", {}},
        {"SampleImage", 2, static_cast<std::int32_t>(sample.size()), sample, LinesAtCrLf(sample)},
        {"TextWithoutCrLf", 3, 11, ":00000001FF", {}},
        {"LoneCrLfAndTrailingText",
         4,
         static_cast<std::int32_t>(oddLines.size()),
         oddLines,
         {"A\n", "B\rC\n", "\n", "D\nE\n"}},
    };
}

class VariantImageTest : public testing::TestWithParam<VariantCase> {};

TEST_P(VariantImageTest, EncryptHexGivesTheTextOrTheError) {
    const VariantCase& c = GetParam();
    EXPECT_EQ(Kro_EncryptHex(c.imageIndex, nullptr), c.encryptResult);
    // For the error cases the text is empty, so the buffer is just the 16 marker bytes, and all of
    // them must survive the call.
    std::string buffer(c.text.size() + 16, kUntouched);
    EXPECT_EQ(Kro_EncryptHex(c.imageIndex, buffer.data()), c.encryptResult);
    std::string expected = c.text + std::string(16, kUntouched);
    EXPECT_TRUE(buffer == expected);
}

TEST_P(VariantImageTest, GetAsciiDataAppendsTheLinesOrGivesTheError) {
    const VariantCase& c = GetParam();
    HexLineList lines = {"kept\n"};
    // Success is 1 here, not a size, even when no line is appended, as for the text without CR LF.
    // An error is the same value Kro_EncryptHex gives.
    EXPECT_EQ(Kro_GetAsciiData(c.imageIndex, &lines), c.encryptResult < 0 ? c.encryptResult : 1);
    // The entry already in the list must stay in front, and on an error it must be all there is.
    HexLineList expected = {"kept\n"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(lines, expected);
}

INSTANTIATE_TEST_SUITE_P(Images, VariantImageTest, testing::ValuesIn(VariantCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
