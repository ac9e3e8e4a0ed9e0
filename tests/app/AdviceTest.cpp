// The next step after every ending: one for each failure, naming what the user must look at.

#include <gtest/gtest.h>

#include <string>

#include "DeniedRemedy.h"
#include "app/Advice.h"

namespace {

struct AdviceCase {
    UpdateOutcome outcome;
    bool tabletTouched;
    const char* mentions;  // "" when there must be no advice
};

class Advice : public testing::TestWithParam<AdviceCase> {};

TEST_P(Advice, SaysWhatToDoNext) {
    CAdviceContext context;
    context.tabletTouched = GetParam().tabletTouched;
    context.configPath = "/opt/mendrix/configRepairer.ini";
    const std::string advice = AdviceFor(GetParam().outcome, context);
    if (*GetParam().mentions == '\0') {
        EXPECT_EQ(advice, "");
    } else {
        EXPECT_NE(advice.find(GetParam().mentions), std::string::npos) << advice;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, Advice,
    testing::Values(AdviceCase{UpdateOutcome::Success, true, ""},
                    AdviceCase{UpdateOutcome::None, false, ""},
                    AdviceCase{UpdateOutcome::NoDevice, false, "Plug the tablet"},
                    AdviceCase{UpdateOutcome::NoBootLoader, false,
                               "/opt/mendrix/configRepairer.ini"},
                    AdviceCase{UpdateOutcome::NoImage, false, "/opt/mendrix/configRepairer.ini"},
                    AdviceCase{UpdateOutcome::BadImage, false, "not touched"},
                    AdviceCase{UpdateOutcome::BadImage, true, "before unplugging"},
                    AdviceCase{UpdateOutcome::NoResponse, false, "nothing was erased"},
                    AdviceCase{UpdateOutcome::NoResponse, true, "finish the update"},
                    AdviceCase{UpdateOutcome::VerificationFailed, true, "before unplugging"},
                    AdviceCase{UpdateOutcome::Unplugged, true, "Plug the tablet in again"},
                    AdviceCase{UpdateOutcome::Interrupted, true, "before unplugging"},
                    AdviceCase{UpdateOutcome::Interrupted, false, "Nothing was erased"}));

// A verification erased and wrote nothing: its endings send the user back to --verify, never to
// finish an update that did not happen.
TEST(Advice, AVerificationCutShortIsToldToVerifyAgain) {
    CAdviceContext context;
    context.verifying = true;
    for (UpdateOutcome outcome : {UpdateOutcome::NoResponse, UpdateOutcome::Interrupted}) {
        const std::string advice = AdviceFor(outcome, context);
        EXPECT_NE(advice.find("--verify again"), std::string::npos) << advice;
        EXPECT_NE(advice.find("erased or written"), std::string::npos) << advice;
        EXPECT_EQ(advice.find("finish the update"), std::string::npos) << advice;
    }
}

TEST(Advice, NodesThatMayNotBeOpenedAreNamedWithTheRule) {
    CAdviceContext context;
    context.deniedPaths = "/dev/hidraw3";
    for (UpdateOutcome outcome : {UpdateOutcome::NoDevice, UpdateOutcome::NoBootLoader}) {
        const std::string advice = AdviceFor(outcome, context);
        EXPECT_NE(advice.find("/dev/hidraw3\n"), std::string::npos) << advice;
        EXPECT_NE(advice.find(kDeniedRemedyMention), std::string::npos) << advice;
    }
}

TEST(Advice, AConfigurationWithoutARecordIsTheAdviceWhenNoTabletIsFound) {
    CAdviceContext context;
    context.configProblem = "Mendrix read /opt/mendrix/configRepairer.ini but found no record";
    // Denied nodes of other devices are beside the point: the search was for no tablet at all.
    context.deniedPaths = "/dev/hidraw3";
    EXPECT_EQ(AdviceFor(UpdateOutcome::NoDevice, context), context.configProblem);
    // Other endings keep their own advice.
    EXPECT_EQ(AdviceFor(UpdateOutcome::NoResponse, context).find("no record"), std::string::npos);
}

}  // namespace
