// Reading an image whole: the size, then the bytes. A second read that fails (or gives another
// size) makes the whole read fail with a negative result; its buffer is never used.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "imagelib/StoredImage.h"

namespace {

struct Case {
    const char* name;
    std::int32_t sizeRead;   // result of the first read (no buffer)
    std::int32_t bytesRead;  // result of the second read (with a buffer)
    std::int32_t result;
    int reads;
};

TEST(StoredImage, BothReadsMustSucceedWithOneSize) {
    const Case cases[] = {
        {"whole", 5, 5, 5, 2},
        {"size fails", -1814, 0, -1814, 1},
        {"empty", 0, 0, 0, 1},
        {"bytes fail", 5, -1812, -1812, 2},
        {"size changed", 5, 4, kImageSizeChanged, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int reads = 0;
        const auto read = [&](std::int32_t index, char* buffer) -> std::int32_t {
            ++reads;
            EXPECT_EQ(index, 3);
            if (buffer == nullptr) return c.sizeRead;
            if (c.bytesRead > 0)
                std::memcpy(buffer, "ABCDE", static_cast<std::size_t>(c.bytesRead));
            return c.bytesRead;
        };
        std::unique_ptr<char[]> stored;
        EXPECT_EQ(ReadStoredImageWith(read, 3, stored), c.result);
        EXPECT_EQ(reads, c.reads);
        if (c.result > 0) {
            ASSERT_NE(stored, nullptr);
            EXPECT_EQ(std::string(stored.get()), "ABCDE");
        }
    }
}

}  // namespace
