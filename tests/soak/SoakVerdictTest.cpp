// How the soak judges a run of several tablets updated at once: each tablet by its own result
// and flash against its own faults, the program's exit status by the first tablet that failed,
// and the lines of the run by their ports and order.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/ExitStatus.h"
#include "app/StatusTexts.h"
#include "tests/soak/FaultPlan.h"
#include "tests/soak/SoakRun.h"
#include "tests/soak/SoakVerdict.h"

namespace {

// Hand-made run records are put before the soak's judges, and the findings that come back are
// compared with the expected ones; no program or tablet is started. A plan says which faults each
// of three tablets has, small builders make consistent tablet ends, and BusRun wraps them in a run
// whose exit, overall result and time agree. A case then bends one part of that record and expects
// the finding it causes. Plans and ends are matched by position, so tablet 2 in a run must sit
// where tablet 2 sits in the plan. The last test works a step earlier, turning raw output lines
// into such a record with ReadBusLines.
constexpr const char* kUnplugged = kTextUnpluggedDuringUpdate;

// Tablet 1 without faults, tablet 2 vanishing, tablet 3 with a bad CRC.
CSoakPlan ThreeTablets() {
    // The flags are set by hand beside the option strings. Nothing here derives one from the
    // other, so a changed option needs its flag changed too.
    CSoakPlan plan;
    plan.options = "tablets=3,...";
    plan.tablet.resize(3);
    plan.tablet[0].options = "boot_delay_ms=5";
    plan.tablet[0].faultFree = true;
    plan.tablet[1].options = "boot_delay_ms=5,vanish_after=40";
    plan.tablet[1].vanishes = true;
    plan.tablet[2].options = "boot_delay_ms=5,bad_crc=1";
    plan.tablet[2].badCrc = true;
    return plan;
}

// Fills in both kinds of evidence about a tablet: the result it reported (exit and text) and the
// state read back afterwards (flash and mode). Exit, text and flash are taken as given, so a
// caller can build an end that contradicts itself, such as kExitUnplugged with the success text.
CTabletEnd Ended(int exit, const char* text, bool flashIsImage) {
    CTabletEnd tablet;
    tablet.resultSeen = true;
    tablet.exit = exit;
    tablet.text = text;
    tablet.stateRead = true;
    tablet.flashIsImage = flashIsImage;
    // The mode follows the exit and not the flash. Clearing flashIsImage later therefore leaves a
    // tablet that claims success in Application mode, with the flash as the one thing that
    // disagrees.
    tablet.mode =
        exit == kExitSuccess ? EVirtualTabletMode::Application : EVirtualTabletMode::BootLoader;
    return tablet;
}

// The one shorthand with the image in flash; Gone and BadCrc both leave it without.
CTabletEnd Updated() {
    return Ended(kExitSuccess, kTextBurnSuccess, true);
}
// An ending that tablet 2 of ThreeTablets may have, because its plan lets it vanish.
CTabletEnd Gone() {
    return Ended(kExitUnplugged, kUnplugged, false);
}
// The ending that the bad CRC of tablet 3 in ThreeTablets accounts for.
CTabletEnd BadCrc() {
    return Ended(kExitVerificationFailed, kTextVerificationFailed, false);
}

// The exit is used twice, as the program's status and as the exit in the overall result, so the
// two agree unless a test changes one afterwards. The time of 3 seconds is well inside the bound
// of 60, and no line faults are recorded. A test that wants a hang, a disagreement or a broken
// line must set it on the returned run.
CBusRun BusRun(int exit, std::vector<CTabletEnd> tablets) {
    CBusRun run;
    run.exit = exit;
    run.seconds = 3.0;
    run.boundSeconds = 60.0;
    run.resultSeen = true;
    run.resultExit = exit;
    run.tablets = std::move(tablets);
    return run;
}

// Looks for one finding and ignores others beside it, so a check through it does not prove that
// the verdict holds nothing else.
bool Has(const CSoakVerdict& verdict, ESoakFinding finding) {
    return std::find(verdict.findings.begin(), verdict.findings.end(), finding) !=
           verdict.findings.end();
}

// The expected findings are a minimum when there are some: further ones do not fail the case. An
// empty list is exact and allows no finding.
struct CBusCase {
    const char* name;
    CBusRun run;
    std::vector<ESoakFinding> findings;  // empty: the run broke no rule
};

TEST(SoakVerdict, EachTabletIsJudgedByItsOwnFaultsAndTheExitByTheFirstThatFailed) {
    // With the output cut, neither the tablets' results nor the overall one was seen. What remains
    // to judge by is the exit status and the state read from the tablets.
    CBusRun cut = BusRun(kExitUnplugged, {Updated(), Gone(), BadCrc()});
    cut.outputCut = true;
    cut.resultSeen = false;
    for (CTabletEnd& tablet : cut.tablets) tablet.resultSeen = false;
    // Copied after the loop above has cleared the results, so both variants start from a complete
    // cut run and differ from it in one field.
    CBusRun cutHarmed = cut;
    cutHarmed.tablets[0].flashIsImage = false;
    // Tablets 2 and 3 still lack the image, so exit 0 is a false success as well as a wrong
    // ending.
    CBusRun cutFalse = cut;
    cutFalse.exit = kExitSuccess;
    // 61 seconds against the bound of 60, with all tablets updated, so the time is the sole thing
    // wrong.
    CBusRun slow = BusRun(kExitSuccess, {Updated(), Updated(), Updated()});
    slow.seconds = 61.0;
    // Tablet 2 still reports success with exit 0, but its flash no longer holds the image.
    CBusRun lying = BusRun(kExitSuccess, {Updated(), Updated(), Updated()});
    lying.tablets[1].flashIsImage = false;
    // The program's exit fits tablet 3, the first that failed; the overall result line alone
    // claims success.
    CBusRun overall = BusRun(kExitVerificationFailed, {Updated(), Updated(), BadCrc()});
    overall.resultExit = kExitSuccess;
    // The fault is put in by hand, in the list that ReadBusLines fills when it reads real lines.
    // Its wording is not checked here.
    CBusRun brokenLines = BusRun(kExitSuccess, {Updated(), Updated(), Updated()});
    brokenLines.faults.push_back("no port after the type");

    // A fault permits a failure but does not demand one: in the first row tablet 2 ends updated
    // although it could vanish, so the bad CRC of tablet 3 sets the exit. In the second row both
    // fail, and tablet 2 comes first, so kExitUnplugged is right. The third row has the same ends
    // with the exit of tablet 3, which is wrong. An exit of -1 stands for a run ended by a signal.
    const CBusCase cases[] = {
        {"the vanishing tablet finished before its time came",
         BusRun(kExitVerificationFailed, {Updated(), Updated(), BadCrc()}),
         {}},
        {"the faulted ones fail, the first in port order sets the exit",
         BusRun(kExitUnplugged, {Updated(), Gone(), BadCrc()}),
         {}},
        {"exit of a later tablet",
         BusRun(kExitVerificationFailed, {Updated(), Gone(), BadCrc()}),
         {ESoakFinding::WrongEnding}},
        {"exit 0 beside a failure",
         BusRun(kExitSuccess, {Updated(), Updated(), BadCrc()}),
         {ESoakFinding::WrongEnding}},
        {"the tablet without faults harmed",
         BusRun(kExitNoResponse, {Ended(kExitNoResponse, "No Response from the device. x", false),
                                  Updated(), Updated()}),
         {ESoakFinding::WrongEnding}},
        {"a failure its faults cannot cause",
         BusRun(kExitNoResponse,
                {Updated(), Ended(kExitNoResponse, "No Response from the device. x", false),
                 Updated()}),
         {ESoakFinding::WrongEnding}},
        {"success without the image", lying, {ESoakFinding::FalseSuccess}},
        {"a result text that does not fit its exit",
         BusRun(kExitUnplugged,
                {Updated(), Ended(kExitUnplugged, kTextBurnSuccess, false), Updated()}),
         {ESoakFinding::WrongEnding}},
        {"the overall result disagrees with the exit", overall, {ESoakFinding::WrongEnding}},
        {"lines out of rule", brokenLines, {ESoakFinding::WrongEnding}},
        {"past its bound", slow, {ESoakFinding::Hang}},
        {"ended by a signal", BusRun(-1, {Updated(), Updated(), Updated()}), {ESoakFinding::Crash}},
        {"output cut: judged by the flash", cut, {}},
        {"output cut: the tablet without faults harmed", cutHarmed, {ESoakFinding::WrongEnding}},
        {"output cut: exit 0 over failed tablets",
         cutFalse,
         {ESoakFinding::FalseSuccess, ESoakFinding::WrongEnding}},
    };
    const CSoakPlan plan = ThreeTablets();
    for (const CBusCase& c : cases) {
        const CSoakVerdict verdict = JudgeFaultedBusRun(plan, c.run);
        // The reasons are joined for the failure message only; the checks look at the findings.
        std::string reasons;
        for (const std::string& reason : verdict.reasons) reasons += reason + "; ";
        if (c.findings.empty()) {
            EXPECT_TRUE(verdict.findings.empty()) << c.name << ": " << reasons;
        }
        for (ESoakFinding finding : c.findings) {
            EXPECT_TRUE(Has(verdict, finding))
                << c.name << ": no " << FindingName(finding) << " in " << reasons;
        }
    }
}

TEST(SoakVerdict, AnInterruptWhileBurningLetsEachTabletEndInterruptedOrAsItsFaultsAllow) {
    CSoakPlan plan = ThreeTablets();
    plan.hazard = ESoakHazard::QuitWhileBurning;
    // The hazard is kept both in the plan of the run and in the plan of each tablet, and the two
    // are set alike so that both levels describe the same interrupt.
    for (CFaultPlan& tablet : plan.tablet) tablet.hazard = plan.hazard;
    // Used for tablet 1 as well: an interrupt may leave even the tablet without faults short of
    // the image.
    const CTabletEnd stopped = Ended(kExitInterrupted, kTextInterrupted, false);
    EXPECT_TRUE(JudgeFaultedBusRun(plan, BusRun(kExitInterrupted, {stopped, stopped, stopped}))
                    .findings.empty());
    // The user stopped the run: it ends 130 even when a tablet had failed before.
    EXPECT_TRUE(JudgeFaultedBusRun(plan, BusRun(kExitInterrupted, {Updated(), Gone(), stopped}))
                    .findings.empty());
    // The same ends as just before, but with the exit of tablet 2. One interrupted tablet is
    // enough to make that exit wrong.
    EXPECT_TRUE(Has(JudgeFaultedBusRun(plan, BusRun(kExitUnplugged, {Updated(), Gone(), stopped})),
                    ESoakFinding::WrongEnding));
    // Still no ending its faults cannot cause, and without an interrupted tablet the first
    // that failed sets the exit.
    EXPECT_TRUE(Has(
        JudgeFaultedBusRun(
            plan, BusRun(kExitInterrupted,
                         {stopped, Ended(kExitVerificationFailed, kTextVerificationFailed, false),
                          stopped})),
        ESoakFinding::WrongEnding));
    // No tablet ended interrupted, so the exit had to be kExitUnplugged from tablet 2.
    EXPECT_TRUE(Has(JudgeFaultedBusRun(plan, BusRun(kExitInterrupted, {Updated(), Gone(), Gone()})),
                    ESoakFinding::WrongEnding));
}

// A state folder that takes no file: the run must be refused at once (exit 2 naming the state
// file), with no tablet touched; a run that went on, or touched a tablet, broke the rule.
TEST(SoakVerdict, AnUnwritableStateFolderEndsTheRunBeforeAnyTabletIsTouched) {
    CSoakPlan plan = ThreeTablets();
    plan.hazard = ESoakHazard::UnwritableStateFolder;
    for (CFaultPlan& tablet : plan.tablet) tablet.hazard = plan.hazard;
    // Left as default construction makes it; the loop sets stateRead on the middle copy to tell
    // touched from untouched.
    CTabletEnd untouched;
    const std::string named = "Mendrix: bad --simulate options: state file 'x' cannot be saved";
    const struct {
        const char* name;
        int exit;
        std::string err;
        bool touched;
        bool broken;
    } cases[] = {
        {"refused at once", kExitUsage, named, false, false},
        {"went on to update", kExitSuccess, "", true, true},
        {"exit 2 without naming the state file", kExitUsage, "Mendrix: something else", false,
         true},
        {"exit 2 but a tablet touched", kExitUsage, named, true, true},
    };
    for (const auto& c : cases) {
        CBusRun bus = BusRun(c.exit, {untouched, untouched, untouched});
        bus.errorText = c.err;
        // A state that could be read back is the sign that a tablet was touched. One tablet out of
        // three is enough to break the rule.
        bus.tablets[1].stateRead = c.touched;
        // Compares whether there is a finding at all with what the row expects; which finding it
        // is does not matter here.
        EXPECT_EQ(!JudgeFaultedBusRun(plan, bus).findings.empty(), c.broken) << c.name;
        // The same row goes to the judge of a single tablet, so the two judges cannot drift apart
        // on this rule.
        CSoakRun one;
        one.exit = c.exit;
        one.errorText = c.err;
        one.stateRead = c.touched;
        EXPECT_EQ(!JudgeFaultedRun(plan.tablet[0], one).findings.empty(), c.broken) << c.name;
    }
}

// The recovery judge is given no plan, so no fault can excuse an ending: a tablet that is gone
// counts as unrecoverable even beside an updated one.
TEST(SoakVerdict, TheRecoveryRunMustUpdateEveryTablet) {
    EXPECT_TRUE(JudgeRecoveryBusRun(BusRun(kExitSuccess, {Updated(), Updated()})).findings.empty());
    const CSoakVerdict oneLeft = JudgeRecoveryBusRun(BusRun(kExitUnplugged, {Updated(), Gone()}));
    EXPECT_TRUE(Has(oneLeft, ESoakFinding::Unrecoverable));
}

struct CLinesCase {
    const char* name;
    std::string out;
    bool whole;  // no fault in the lines
};

TEST(SoakVerdict, TheLinesOfARunOfSeveralNameTheirTabletsAndEndInOrder) {
    // A raw string would keep \n as two characters, so the line end is a separate ordinary literal
    // joined to it.
    const std::string status1 = R"({"type":"status","port":"1-1","text":"find device..."})"
                                "\n";
    const std::string status2 = R"({"type":"status","port":"1-2","text":"find device..."})"
                                "\n";
    const std::string result1 =
        R"({"type":"result","port":"1-1","outcome":"success","exit":0,"text":"Burn success."})"
        "\n";
    const std::string result2 =
        R"({"type":"result","port":"1-2","outcome":"unplugged","exit":10,"text":"gone"})"
        "\n";
    // The overall result carries no port, which sets it apart from a tablet's result. Its exit 10
    // is the value checked against kExitUnplugged below.
    const std::string overall = R"({"type":"result","outcome":"unplugged","exit":10,"text":"gone"})"
                                "\n";
    // The rule is status lines first, then one result per tablet in port order, then the overall
    // result. The broken rows depart from that in one respect. The last two rows both have a
    // message with an empty port: it is accepted for a notice about the whole run and refused for
    // one about a tablet.
    const CLinesCase cases[] = {
        {"in rule", status1 + status2 + result1 + result2 + overall, true},
        {"results out of port order", status1 + status2 + result2 + result1 + overall, false},
        {"a tablet's result missing", status1 + status2 + result1 + overall, false},
        {"a line after the results", status1 + result1 + status2 + result2 + overall, false},
        {"no overall result", status1 + status2 + result1 + result2, false},
        {"no port",
         R"({"type":"status","text":"find device..."})"
         "\n" +
             result1 + result2 + overall,
         false},
        {"the port not after the type",
         R"({"type":"status","text":"x","port":"1-1"})"
         "\n" +
             result1 + result2 + overall,
         false},
        {"a port of no tablet",
         R"({"type":"status","port":"1-3","text":"x"})"
         "\n" +
             result1 + result2 + overall,
         false},
        {"not JSON", "find device...\n" + result1 + result2 + overall, false},
        {"a message about the whole run: the trace left untouched",
         R"({"type":"message","port":"","text":"The trace '/tmp/t' was left as it was: nothing was sent to the tablet.","advice":""})"
         "\n" +
             status1 + status2 + result1 + result2 + overall,
         true},
        {"a tablet's message without its port",
         R"({"type":"message","port":"","text":"The tablet stopped answering.","advice":""})"
         "\n" +
             status1 + status2 + result1 + result2 + overall,
         false},
    };
    for (const CLinesCase& c : cases) {
        CBusRun run;
        // The number of tablets must be set before the lines are read. With two, the port 1-3
        // belongs to no tablet, and the results of 1-1 and 1-2 land at index 0 and 1.
        run.tablets.resize(2);
        ReadBusLines(c.out, run);
        EXPECT_EQ(run.faults.empty(), c.whole) << c.name;
        // The values are checked for whole output only; after a fault in the lines this test
        // expects nothing of them.
        if (c.whole) {
            EXPECT_EQ(run.resultExit, kExitUnplugged);
            EXPECT_EQ(run.tablets[0].exit, kExitSuccess);
            EXPECT_EQ(run.tablets[1].exit, kExitUnplugged);
            EXPECT_EQ(run.tablets[1].outcome, "unplugged");
        }
    }
}

}  // namespace
