/*
 * Checks how SplitHexLines cuts a text: a piece counts only when CR LF ends it, and it is stored
 * with one LF in place of that pair. One parameterized test runs a table of texts against a list
 * that already holds an element, so results must be appended, not assigned. A separate test covers
 * null arguments.
 */
#include "imagelib/SplitHexLines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

struct SplitCase {
    const char* name;
    std::string text;  // may hold a NUL: the splitter must stop there
    HexLineList expected;
};

// In "A\r\r\n" only the second CR pairs with the LF, so the first stays in the line. The two NUL
// rows need the s suffix: converting a plain literal to std::string would cut the text at the NUL.
const SplitCase kSplitCases[] = {
    {"LastLineWithoutLineEndIsDropped", "A\r\nB", {"A\n"}},
    {"EmptyLineBetweenLines", "A\r\n\r\nB\r\n", {"A\n", "\n", "B\n"}},
    {"OnlyCrLfCrLf", "\r\n\r\n", {"\n", "\n"}},
    {"LoneCrStaysInLine", "A\rB\r\n", {"A\rB\n"}},
    {"LoneLfStaysInLine", "A\nB\r\n", {"A\nB\n"}},
    {"CrRightBeforeCrLfStays", "A\r\r\n", {"A\r\n"}},
    {"NoCrLfAtAll", ":00000001FF", {}},
    {"LoneCrAtEnd", "A\r", {}},
    {"LoneLfOnly", "\n\n", {}},
    {"EmptyText", "", {}},
    {"NulEndsText", "A\r\nB\0C\r\nD\r\n"s, {"A\n"}},
    {"NulBetweenCrAndLf", "A\r\0\n\r\n"s, {}},
    {"LongRecordLine",
     ":100000007575188334D9105A8DD9230BBF658FB1FC\r\n:00000001FF\r\n",
     {":100000007575188334D9105A8DD9230BBF658FB1FC\n", ":00000001FF\n"}},
};

class SplitHexLinesTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitHexLinesTest, AppendsLinesAfterExistingElements) {
    const SplitCase& c = GetParam();
    HexLineList lines = {"kept\n"};
    ASSERT_TRUE(SplitHexLines(c.text.c_str(), &lines));
    HexLineList expected = {"kept\n"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(lines, expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, SplitHexLinesTest, testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SplitHexLinesNullTest, NullTextOrListIsRefusedAndNothingAppended) {
    HexLineList lines = {"kept\n"};
    EXPECT_FALSE(SplitHexLines(nullptr, &lines));
    EXPECT_EQ(lines, HexLineList{"kept\n"});
    EXPECT_FALSE(SplitHexLines("A\r\n", nullptr));
}

}  // namespace
