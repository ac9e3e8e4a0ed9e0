// Reading an Intel HEX file of the user's: line ends of every kind give the lines the image
// library would give, and a file that cannot be read says why.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "image/HexFile.h"
#include "image/ImageCheck.h"

namespace {

struct SplitCase {
    const char* name;
    std::string text;
    HexLineList expected;
};

class HexFileSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(HexFileSplit, GivesOneLineFeedEndedLinePerLine) {
    HexLineList lines = {"left over\n"};
    SplitHexFileText(GetParam().text, lines);
    EXPECT_EQ(lines, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    LineEnds, HexFileSplit,
    testing::Values(SplitCase{"CrLf", ":00000001FF\r\n", {":00000001FF\n"}},
                    SplitCase{"Lf", ":0000\n:00000001FF\n", {":0000\n", ":00000001FF\n"}},
                    SplitCase{
                        "LastLineWithoutEnd", ":0000\n:00000001FF", {":0000\n", ":00000001FF\n"}},
                    SplitCase{"BlankLinesKept", "a\r\n\r\n\n", {"a\n", "\n", "\n"}},
                    SplitCase{"LoneCrStaysInItsLine", "a\rb\n", {"a\rb\n"}},
                    SplitCase{"Empty", "", {}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(HexFile, ReadsAFileAndItsLinesPassTheImageCheck) {
    const std::string path = testing::TempDir() + "mendrix-hexfile-test.hex";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(":020000041D00DD\r\n:0400000001020304F2\r\n:00000001FF\r\n", file);
    std::fclose(file);
    HexLineList lines;
    std::string error;
    ASSERT_TRUE(ReadHexFile(path, lines, error)) << error;
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_TRUE(CheckHexImage(lines).Ok());
    std::remove(path.c_str());
}

TEST(HexFile, AMissingFileOrAFolderSaysWhy) {
    HexLineList lines;
    std::string error;
    EXPECT_FALSE(ReadHexFile("/nonexistent-dir/firmware.hex", lines, error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_FALSE(ReadHexFile("/tmp", lines, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(lines.empty());
}

}  // namespace
