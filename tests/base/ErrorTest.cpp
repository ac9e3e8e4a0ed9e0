// CError and CResult: success is the empty error, a failure never reads as success, and context
// is put in front once per call of Within, never onto a success.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/Error.h"

namespace {

TEST(Error, SuccessAndFailure) {
    const CError success;
    EXPECT_FALSE(success.Failed());
    EXPECT_EQ(success.Text(), "");

    const CError failure("wrong magic");
    EXPECT_TRUE(failure.Failed());
    EXPECT_EQ(failure.Text(), "wrong magic");

    // A failure made without words must not turn into a success on the way up.
    const CError wordless{std::string()};
    EXPECT_TRUE(wordless.Failed());
    EXPECT_FALSE(wordless.Text().empty());
}

TEST(Error, WithinAddsContextOncePerLayer) {
    const CError inner("wrong magic");
    const CError file = inner.Within("state file 'S'");
    const CError option = file.Within("bad --simulate options");
    EXPECT_EQ(option.Text(), "bad --simulate options: state file 'S': wrong magic");
    EXPECT_EQ(inner.Text(), "wrong magic");  // the original is left as it was
    EXPECT_FALSE(CError().Within("bad --simulate options").Failed());
}

// A function that makes a value or fails, as the callers write them.
CResult<std::unique_ptr<int>> Make(bool fail) {
    if (fail) return CError("cannot make it");
    return std::make_unique<int>(7);
}

TEST(Result, HoldsTheValueOrTheError) {
    CResult<std::unique_ptr<int>> made = Make(false);
    ASSERT_FALSE(made.Failed());
    EXPECT_EQ(made.Error().Text(), "");
    ASSERT_NE(made.Value(), nullptr);
    EXPECT_EQ(*made.Value(), 7);

    const CResult<std::unique_ptr<int>> refused = Make(true);
    EXPECT_TRUE(refused.Failed());
    EXPECT_EQ(refused.Error().Within("cannot trace").Text(), "cannot trace: cannot make it");
    EXPECT_EQ(refused.Value(), nullptr);
}

}  // namespace
