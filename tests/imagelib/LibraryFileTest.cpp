// What the built library file itself shows: the bytes it holds (the symbols it offers are
// checked per platform, in linux/ and windows/).

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "LibraryBytes.h"
#include "TestFiles.h"
#include "imagelib/ImageTable.h"
#include "imagelib/Tolvane.h"
#include "imagelib/TransformImageBytes.h"

std::string LibraryBytes() {
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(TOLVANE_LIBRARY_FILE, bytes)) << TOLVANE_LIBRARY_FILE;
    return bytes;
}

namespace {

// A few whole lines (CR LF included) of each embedded image: the first, one from the middle,
// and the one before the end-of-file record.
std::vector<std::string> SomeLinesOfEachImage() {
    std::vector<std::string> samples;
    for (std::int32_t imageIndex = 0; imageIndex < kImageCount; ++imageIndex) {
        const std::int32_t size = Kro_EncryptHex(imageIndex, nullptr);
        if (size <= 0) continue;
        std::string text(static_cast<std::size_t>(size), '\0');
        EXPECT_EQ(Kro_EncryptHex(imageIndex, text.data()), size);
        const std::vector<std::string> lines = LinesAtCrLf(text);
        if (lines.size() < 3) continue;
        for (const std::size_t i : {std::size_t{0}, lines.size() / 2, lines.size() - 2}) {
            std::string line = lines[i];
            line.back() = '\r';
            samples.push_back(line + '\n');
        }
    }
    return samples;
}

TEST(LibraryFileTest, HoldsTheImagesOnlyInStoredForm) {
    const std::string library = LibraryBytes();
    const std::vector<std::string> lines = SomeLinesOfEachImage();
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        EXPECT_EQ(library.find(line), std::string::npos) << "plain text in the library: " << line;
        // The search itself works: the same line in stored form is there.
        std::string stored(line.size(), '\0');
        TransformImageBytes(line.data(), static_cast<std::int32_t>(line.size()), stored.data());
        EXPECT_NE(library.find(stored), std::string::npos) << "stored line not found: " << line;
    }
}

// Image 105 travels with the library although no image index names it.
TEST(LibraryFileTest, CarriesImage105ThoughNoIndexReachesIt) {
    std::string text;
    if (!ReadWholeFile(std::string(TOLVANE_IMAGE_SOURCE_DIR) + "/105.hex", text) || text.empty()) {
        GTEST_SKIP() << "this build carries no image 105";
    }
    std::string stored(text.size(), '\0');
    TransformImageBytes(text.data(), static_cast<std::int32_t>(text.size()), stored.data());
    EXPECT_NE(LibraryBytes().find(stored), std::string::npos);

    for (std::int32_t imageIndex = 0; imageIndex < kImageCount; ++imageIndex) {
        std::string handedOut(text.size(), '\0');
        const std::int32_t size = Kro_EncryptHex(imageIndex, nullptr);
        if (size != static_cast<std::int32_t>(text.size())) continue;
        ASSERT_EQ(Kro_EncryptHex(imageIndex, handedOut.data()), size);
        EXPECT_NE(handedOut, text) << "index " << imageIndex << " hands out image 105";
    }
}

}  // namespace
