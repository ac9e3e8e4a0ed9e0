// The soak's plans: the runs of one tablet keep the faults their seed gave, and a run of several
// gives the virtual bus options it takes, tablet by tablet.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/virtual/VirtualTabletOptions.h"
#include "tests/soak/FaultPlan.h"

namespace {

// Draws 400 plans per seed from DrawSoakPlan and checks the properties a soak run relies on. Plans
// of one tablet are compared with DrawFaultPlan for the same seed and run; plans of several are
// parsed as bus options and compared, tablet by tablet, with each tablet's own options parsed
// alone. The tests share no state, and their seeds are fixed, so a failing run number can be drawn
// again.
constexpr std::uint32_t kRuns = 400;

// The bus options a tablet's own "key=value,..." give when they are its alone.
CVirtualTabletOptions AloneOptions(const std::string& options) {
    CVirtualTabletOptions alone;
    const CError error = ParseVirtualTabletOptions(options, alone);
    // EXPECT rather than ASSERT: gtest's fatal assertions need a function returning void, so after
    // a parse error the caller still gets a value to compare.
    EXPECT_FALSE(error.Failed()) << error.Text();
    return alone;
}

TEST(SoakPlan, ARunOfOneTabletIsTheFaultPlanOfItsSeed) {
    for (std::uint64_t seed : {1ull, 20261216ull}) {
        for (std::uint32_t run = 0; run < kRuns; ++run) {
            const CSoakPlan plan = DrawSoakPlan(seed, run);
            if (plan.Several()) continue;
            const CFaultPlan alone = DrawFaultPlan(seed, run);
            // Fatal, because tablet[0] is read below; a failure here ends the whole test, not just
            // this run.
            ASSERT_EQ(plan.tablet.size(), 1u);
            EXPECT_EQ(plan.options, alone.options);
            EXPECT_EQ(plan.tablet[0].options, alone.options);
            EXPECT_EQ(plan.hazard, alone.hazard);
        }
    }
}

TEST(SoakPlan, ARunOfSeveralGivesEachTabletItsOwnFaultsAndSomeNone) {
    std::uint32_t several = 0;
    for (std::uint32_t run = 0; run < kRuns; ++run) {
        const CSoakPlan plan = DrawSoakPlan(7, run);
        EXPECT_EQ(plan.options, DrawSoakPlan(7, run).options) << "the same seed, the same plan";
        if (!plan.Several()) continue;
        ++several;
        ASSERT_GE(plan.tablet.size(), 2u);
        ASSERT_LE(plan.tablet.size(), 4u);
        std::vector<CVirtualTabletOptions> bus;
        const CError error = ParseVirtualBusOptions(plan.options, bus);
        ASSERT_FALSE(error.Failed()) << plan.options << ": " << error.Text();
        // The loop below indexes both vectors with the same k, so unequal sizes must stop the test
        // first.
        ASSERT_EQ(bus.size(), plan.tablet.size()) << plan.options;
        // Both must turn true within a single plan: a run of several always mixes faulted and
        // fault-free tablets.
        bool someFree = false;
        bool someFaulted = false;
        for (std::size_t k = 0; k < bus.size(); ++k) {
            const CFaultPlan& tablet = plan.tablet[k];
            EXPECT_EQ(tablet.hazard, plan.hazard);
            someFree = someFree || tablet.faultFree;
            someFaulted = someFaulted || !tablet.faultFree;
            // The bus gives tablet k exactly what its own options say, nothing of the others'.
            const CVirtualTabletOptions alone = AloneOptions(tablet.options);
            // Compared field by field, so an option missing from this list would go unchecked
            // here.
            EXPECT_EQ(bus[k].bootDelayMs, alone.bootDelayMs) << plan.options;
            EXPECT_EQ(bus[k].vanishAfter, alone.vanishAfter) << plan.options;
            EXPECT_EQ(bus[k].badCrc, alone.badCrc) << plan.options;
            EXPECT_EQ(bus[k].silent, alone.silent) << plan.options;
            EXPECT_EQ(bus[k].drop, alone.drop) << plan.options;
            EXPECT_EQ(bus[k].corrupt, alone.corrupt) << plan.options;
            EXPECT_EQ(bus[k].lateBootInfoMs, alone.lateBootInfoMs) << plan.options;
            EXPECT_EQ(bus[k].startInBoot, alone.startInBoot) << plan.options;
            EXPECT_EQ(bus[k].seed, alone.seed) << plan.options;
            if (tablet.faultFree) {
                // Without a comma there is at most one key=value pair.
                EXPECT_EQ(tablet.options.find(','), std::string::npos) << tablet.options;
                EXPECT_FALSE(tablet.badCrc || tablet.vanishes || tablet.lossy || tablet.silent);
            }
        }
        EXPECT_TRUE(someFree) << plan.options;
        EXPECT_TRUE(someFaulted) << plan.options;
    }
    // About one in four.
    EXPECT_GT(several, kRuns / 8);
    // With 400 runs the count must lie from 51 to 199, around an expected 100.
    EXPECT_LT(several, kRuns / 2);
}

TEST(SoakPlan, SomeRunsStallTheirReaderForAWhileAndOnlyThoseHaveAStall) {
    std::uint32_t stalled = 0;
    for (std::uint32_t run = 0; run < kRuns; ++run) {
        const CSoakPlan plan = DrawSoakPlan(11, run);
        if (plan.hazard != ESoakHazard::StalledReader) {
            EXPECT_EQ(plan.stallMs, 0u);
            continue;
        }
        ++stalled;
        EXPECT_GE(plan.stallMs, 500u);
        EXPECT_LT(plan.stallMs, 20500u);
        // The stall belongs to the run's one reader, so every tablet's plan repeats the same
        // value.
        for (const CFaultPlan& tablet : plan.tablet) EXPECT_EQ(tablet.stallMs, plan.stallMs);
    }
    // About one in eight.
    EXPECT_GT(stalled, kRuns / 16);
    // For 400 runs this accepts 26 to 99 stalled ones, around an expected 50.
    EXPECT_LT(stalled, kRuns / 4);
}

}  // namespace
