// The image exports of libTolvane.so against the plain images it was built from.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>
#include "ImageErrors.h"

#include "TestFiles.h"
#include "imagelib/ImageTable.h"
#include "imagelib/Tolvane.h"

namespace {

constexpr char kUntouched = '\x5A';
constexpr std::size_t kSpare = 16;  // bytes after the image that must stay as they were

// What the library should give for an image index: the plain file it embedded, or the error
// for a file that was absent or empty.
struct ExpectedImage {
    std::int32_t result = 0;  // size, or the error for a missing or empty image
    std::string text;
};

ExpectedImage ExpectedFor(std::int32_t imageIndex) {
    const std::string path = std::string(TOLVANE_IMAGE_SOURCE_DIR) + "/" +
                             std::to_string(kImageResourceIds[imageIndex]) + ".hex";
    ExpectedImage expected;
    if (!ReadWholeFile(path, expected.text)) {
        expected.result = kMissingImageResult;
    } else {
        expected.result = expected.text.empty() ? kEmptyImageResult
                                                : static_cast<std::int32_t>(expected.text.size());
    }
    return expected;
}

class ImageExportsTest : public testing::TestWithParam<std::int32_t> {};

TEST_P(ImageExportsTest, EncryptHexGivesThePlainTextWithoutNul) {
    const ExpectedImage expected = ExpectedFor(GetParam());
    ASSERT_EQ(Kro_EncryptHex(GetParam(), nullptr), expected.result);
    if (expected.result < 0) GTEST_SKIP() << "image not embedded in this build";

    std::string buffer(expected.text.size() + kSpare, kUntouched);
    ASSERT_EQ(Kro_EncryptHex(GetParam(), buffer.data()), expected.result);
    EXPECT_TRUE(buffer.compare(0, expected.text.size(), expected.text) == 0);
    EXPECT_EQ(buffer.substr(expected.text.size()), std::string(kSpare, kUntouched));
}

TEST_P(ImageExportsTest, GetAsciiDataAppendsTheTextCutAtCrLf) {
    const ExpectedImage expected = ExpectedFor(GetParam());
    HexLineList lines = {"first\n", "second\n"};
    const std::int32_t result = Kro_GetAsciiData(GetParam(), &lines);
    if (expected.result < 0) {
        EXPECT_EQ(result, expected.result);
        EXPECT_EQ(lines, (HexLineList{"first\n", "second\n"}));
        return;
    }
    ASSERT_EQ(result, 1);
    HexLineList wanted = {"first\n", "second\n"};
    const HexLineList cut = LinesAtCrLf(expected.text);
    wanted.insert(wanted.end(), cut.begin(), cut.end());
    EXPECT_EQ(lines, wanted);
}

INSTANTIATE_TEST_SUITE_P(ImageIndices, ImageExportsTest, testing::Range(0, kImageCount));

struct BadIndexCase {
    std::int32_t imageIndex;
    bool withTarget;  // list or buffer given, or null
};

class BadImageArgumentTest : public testing::TestWithParam<BadIndexCase> {};

TEST_P(BadImageArgumentTest, GivesMinusOneAndTouchesNothing) {
    const BadIndexCase c = GetParam();
    HexLineList lines = {"kept\n"};
    EXPECT_EQ(Kro_GetAsciiData(c.imageIndex, c.withTarget ? &lines : nullptr), -1);
    EXPECT_EQ(lines, HexLineList{"kept\n"});

    std::string buffer(64, kUntouched);
    EXPECT_EQ(Kro_EncryptHex(c.imageIndex, c.withTarget ? buffer.data() : nullptr), -1);
    EXPECT_EQ(buffer, std::string(64, kUntouched));
}

INSTANTIATE_TEST_SUITE_P(Indices, BadImageArgumentTest,
                         testing::Values(BadIndexCase{-1, true}, BadIndexCase{7, true},
                                         BadIndexCase{INT_MIN, true}, BadIndexCase{INT_MAX, true},
                                         BadIndexCase{-1, false}, BadIndexCase{7, false},
                                         BadIndexCase{INT_MIN, false},
                                         BadIndexCase{INT_MAX, false}));

// A null list is an argument the library does not accept, even for an image it carries.
TEST(GetAsciiDataTest, NullListForEveryValidIndexGivesMinusOne) {
    for (std::int32_t imageIndex = 0; imageIndex < kImageCount; ++imageIndex) {
        EXPECT_EQ(Kro_GetAsciiData(imageIndex, nullptr), -1) << imageIndex;
    }
}

// The exports keep no state: calls on several threads at once each get the whole image.
TEST(ImageExportsThreadsTest, ConcurrentCallsEachGetTheWholeImage) {
    std::int32_t imageIndex = 0;
    while (imageIndex < kImageCount && Kro_EncryptHex(imageIndex, nullptr) <= 0) ++imageIndex;
    if (imageIndex == kImageCount) GTEST_SKIP() << "no image embedded in this build";
    HexLineList reference;
    ASSERT_EQ(Kro_GetAsciiData(imageIndex, &reference), 1);
    std::string referenceText(static_cast<std::size_t>(Kro_EncryptHex(imageIndex, nullptr)), '\0');
    ASSERT_EQ(Kro_EncryptHex(imageIndex, referenceText.data()),
              static_cast<std::int32_t>(referenceText.size()));

    constexpr int kThreads = 4;
    std::vector<HexLineList> lines(kThreads);
    std::vector<std::string> texts(kThreads, std::string(referenceText.size(), '\0'));
    std::vector<std::int32_t> results(2 * kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            results[2 * t] = Kro_GetAsciiData(imageIndex, &lines[t]);
            results[2 * t + 1] = Kro_EncryptHex(imageIndex, texts[t].data());
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(results[2 * t], 1);
        EXPECT_EQ(results[2 * t + 1], static_cast<std::int32_t>(referenceText.size()));
        EXPECT_EQ(lines[t], reference);
        EXPECT_EQ(texts[t], referenceText);
    }
}

}  // namespace
