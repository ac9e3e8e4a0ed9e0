// The headless update in this process against the virtual tablet, where the test can look into
// the tablet afterwards: what reached its application firmware, and what its flash holds.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/StatusTexts.h"
#include "app/cli/HeadlessUpdate.h"
#include "base/Crc16.h"
#include "device/virtual/VirtualTabletOptions.h"
#include "device/virtual/VirtualTabletPlatform.h"
#include "image/ProductImage.h"
#include "system/ConsoleKind.h"
#include "tests/support/StartGate.h"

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
    const CError parsed = ParseVirtualTabletOptions(GetParam().options, options);
    ASSERT_FALSE(parsed.Failed()) << parsed.Text();
    auto created = CVirtualTabletPlatform::Create(options);
    ASSERT_FALSE(created.Failed()) << created.Error().Text();
    std::unique_ptr<CVirtualTabletPlatform> tablet = std::move(created.Value());
    ASSERT_NE(tablet, nullptr);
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

// Everything a file holds, from its start.
std::string ContentsOf(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
    return text;
}

// One update of its own: a tablet, an engine with its worker, a workflow, a console loop.
struct CConcurrentRun {
    ProductRecord product;
    std::unique_ptr<CVirtualTabletPlatform> tablet;
    UpdateOutcome outcome = UpdateOutcome::None;
    std::string output;
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint16_t imageCrc = 0;
    bool imageWhole = false;
};

void RunUpdate(CConcurrentRun& run, CStartGate& bothReady) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (out == nullptr || err == nullptr) {
        bothReady.Arrive();  // the other update must not wait for this one
        return;
    }
    {
        CHeadlessUpdate update(*run.tablet, run.product, out, err, EConsoleKind::Lines);
        // Both updates start only once both are built, so that their workers run side by side.
        bothReady.ArriveAndWait();
        run.outcome = update.Run();
        run.imageWhole = update.Engine().GetImageInfo(run.start, run.length, run.imageCrc);
    }
    run.output = ContentsOf(out);
    std::fclose(out);
    std::fclose(err);
}

// Two tablets updated at the same time by two engines in one process, each with an image of
// its own model: nothing of one update reaches the other. Each ends in "Burn success." and each
// tablet's flash holds its own image (its CRC over the image's range is the image's).
TEST(ConcurrentUpdates, TwoEnginesOnTwoTabletsBothSucceedWithTheirOwnImage) {
    CVirtualTabletOptions options;
    const CError parsed = ParseVirtualTabletOptions("restart_delay_ms=1,boot_delay_ms=0", options);
    ASSERT_FALSE(parsed.Failed()) << parsed.Text();
    std::array<CConcurrentRun, 2> runs;
    runs[0].product = kProduct;
    runs[1].product = kProduct;
    runs[1].product.productId = MENDRIX_PRODUCT_ID_2;  // another model, another image
    for (CConcurrentRun& run : runs) {
        auto created = CVirtualTabletPlatform::Create(options);
        ASSERT_FALSE(created.Failed()) << created.Error().Text();
        run.tablet = std::move(created.Value());
        ASSERT_NE(run.tablet, nullptr);
    }
    CStartGate bothReady(2);
    {
        std::jthread first(RunUpdate, std::ref(runs[0]), std::ref(bothReady));
        std::jthread second(RunUpdate, std::ref(runs[1]), std::ref(bothReady));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        CConcurrentRun& run = runs[i];
        EXPECT_EQ(run.outcome, UpdateOutcome::Success) << i << "\n" << run.output;
        EXPECT_NE(run.output.find(kTextBurnSuccess), std::string::npos) << i << "\n" << run.output;
        ASSERT_TRUE(run.imageWhole) << i;
        ASSERT_GT(run.length, 0u) << i;
        ASSERT_TRUE(run.tablet->WaitUntilSettled(std::chrono::seconds(10))) << i;
        std::vector<std::uint8_t> flash(run.length);
        run.tablet->ReadFlash(run.start, flash.data(), run.length);
        EXPECT_EQ(Crc16(flash.data(), run.length), run.imageCrc) << i;
        EXPECT_EQ(run.tablet->Stats().framesRejected, 0u) << i;
    }
    // The models' own images, read on their own: each run used its own.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto image = LoadProductImage(runs[i].product.vendorId, runs[i].product.productId,
                                            runs[i].product.interfaceNumber);
        ASSERT_NE(image, nullptr);
        ASSERT_TRUE(image->Whole());
        EXPECT_EQ(runs[i].start, image->Range().start) << i;
        EXPECT_EQ(runs[i].length, image->Range().length) << i;
        EXPECT_EQ(runs[i].imageCrc, image->Range().crc) << i;
    }
}

}  // namespace
