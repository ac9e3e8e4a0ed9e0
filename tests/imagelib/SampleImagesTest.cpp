// The generated sample images stand in for real firmware in every build without
// MENDRIX_IMAGE_DIR; the program, its tests and benchmarks rely on their shape.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "IntelHexCheck.h"
#include "TestFiles.h"
#include "imagelib/ImageTable.h"

namespace {

constexpr std::size_t kSmallestSample = 200 * 1024;
constexpr std::size_t kLargestSampleLimit = 260 * 1000;  // under 260 KB however counted

std::string SamplePath(std::int32_t resourceId) {
    return std::string(MENDRIX_SAMPLE_IMAGE_DIR) + "/" + std::to_string(resourceId) + ".hex";
}

class SampleImageTest : public testing::TestWithParam<std::int32_t> {};

TEST_P(SampleImageTest, IsIntelHexForProgramAndBootFlash) {
    std::string text;
    ASSERT_TRUE(ReadWholeFile(SamplePath(GetParam()), text));
    EXPECT_GE(text.size(), kSmallestSample);
    EXPECT_LT(text.size(), kLargestSampleLimit);

    const CIntelHexSummary summary = CheckIntelHex(text);
    EXPECT_EQ(summary.error, "");
    // programStart begins at UINT32_MAX and only moves down, so equality also proves that a
    // program record exists and that none starts lower.
    EXPECT_EQ(summary.programStart, 0x1D000000u);
    EXPECT_LE(summary.programEnd, 0x1D500000u);
    // With 16 bytes in every data record, as checked below, this means more than 64,000 bytes of
    // program data.
    EXPECT_GT(summary.programRecords, 4000u);
    EXPECT_GE(summary.bootRecords, 1u);
    EXPECT_EQ(summary.otherSizedRecords, 0u);
}

INSTANTIATE_TEST_SUITE_P(ResourceIds, SampleImageTest, testing::ValuesIn(kCarriedResourceIds),
                         [](const auto& info) { return std::to_string(info.param); });

TEST(SampleImagesTest, EveryImageHasItsOwnContentAnd142IsTheLargest) {
    // Equal texts collapse into one entry, so the set is as large as the ID list only if all
    // contents differ.
    std::set<std::string> texts;
    std::size_t largestSize = 0;
    std::int32_t largestId = 0;
    for (const std::int32_t id : kCarriedResourceIds) {
        std::string text;
        ASSERT_TRUE(ReadWholeFile(SamplePath(id), text)) << id;
        // The strict comparison keeps the first ID seen when two images have the same size.
        if (text.size() > largestSize) {
            largestSize = text.size();
            largestId = id;
        }
        // The move comes last because it may leave text empty, and its size is needed above.
        texts.insert(std::move(text));
    }
    EXPECT_EQ(texts.size(), kCarriedResourceIds.size());
    EXPECT_EQ(largestId, kImageResourceIds[0]);
    EXPECT_GT(largestSize, 255u * 1000u);  // close to the limit, for the benchmarks
}

TEST(IntelHexCheckTest, FindsTheFaultsItIsMeantToFind) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {":020000041D00DD\r\n:00000001FF\r\n", ""},
        {":020000041D00DC\r\n:00000001FF\r\n", "line 1: wrong checksum"},
        {":020000041D00DD\n:00000001FF\r\n", "line 1: stray CR or LF"},
        {":020000041D00DD\r\n:00000001FF", "line 2: no CR LF at the end"},
        {":020000041D00DD\r\n", "no end-of-file record at the end"},
        {":020000042000DA\r\n:0100000000FF\r\n", "line 2: data outside program and boot flash"},
        {":00000001FF\r\n:00000001FF\r\n", "line 2: record after the end of file"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckIntelHex(c.text).error, c.error) << c.text;
    }
}

}  // namespace
