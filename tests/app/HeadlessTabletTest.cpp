// The headless update in this process against the virtual tablet, where the test can look into
// the tablet afterwards: what reached its application firmware, and what its flash holds.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/cli/HeadlessUpdate.h"
#include "device/virtual/VirtualTabletOptions.h"
#include "device/virtual/VirtualTabletPlatform.h"
#include "system/ConsoleKind.h"

namespace {

// The shipped configuration's record: the model's identity, then its boot loader's.
const ProductRecord kProduct{MENDRIX_VENDOR_ID, MENDRIX_PRODUCT_ID_1,    2,
                             MENDRIX_VENDOR_ID, MENDRIX_BOOT_PRODUCT_ID, 0};

struct LateRestartCase {
    const char* options;
};

class LateRestart : public testing::TestWithParam<LateRestartCase> {};

// The firmware answers the switch request and restarts only later: the update waits for the
// boot loader, nothing meant for it reaches the firmware, and the update succeeds.
TEST_P(LateRestart, NoBootLoaderFrameReachesTheFirmwareAndTheUpdateSucceeds) {
    CVirtualTabletOptions options;
    std::string error;
    ASSERT_TRUE(ParseVirtualTabletOptions(GetParam().options, options, error)) << error;
    auto tablet = CVirtualTabletPlatform::Create(options, error);
    ASSERT_NE(tablet, nullptr) << error;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ASSERT_NE(err, nullptr);
    UpdateOutcome outcome = UpdateOutcome::None;
    {
        CHeadlessUpdate update(*tablet, kProduct, out, err, EConsoleKind::Lines);
        outcome = update.Run();
    }
    std::fclose(out);
    std::fclose(err);
    EXPECT_EQ(outcome, UpdateOutcome::Success);
    ASSERT_TRUE(tablet->WaitUntilSettled(std::chrono::seconds(10)));
    const CVirtualTabletStats stats = tablet->Stats();
    EXPECT_EQ(stats.applicationFrames, 0u);
    EXPECT_GT(stats.programFrames, 0u);
    EXPECT_EQ(tablet->Mode(), EVirtualTabletMode::Application);  // started again
}

INSTANTIATE_TEST_SUITE_P(Headless, LateRestart,
                         testing::Values(LateRestartCase{"restart_delay_ms=700,boot_delay_ms=50"},
                                         LateRestartCase{"restart_delay_ms=1,boot_delay_ms=0"},
                                         LateRestartCase{
                                             "restart_delay_ms=2500,boot_delay_ms=300"}));

}  // namespace
