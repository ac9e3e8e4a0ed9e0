// The built program end to end: every ending says what the tablet holds. A whole image whose
// check went unanswered or was cut short is written, not incomplete, and a later --verify starts
// it; a verification cut short says so; --all stopped by the user ends as stopped, and its
// summary agrees with each tablet's line.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ImageFlash.h"
#include "ProgramEnding.h"
#include "ProgramFiles.h"
#include "ProgramRun.h"
#include "SavedTablet.h"
#include "app/ExitStatus.h"
#include "app/ProductConfig.h"
#include "app/StatusTexts.h"
#include "device/virtual/TabletStateFile.h"

namespace {

const std::string kProgram = MENDRIX_PROGRAM;
using Json = nlohmann::ordered_json;

// Waits until the run's standard error (its debug channel, -v) holds `marker`, then sends
// Ctrl-C; false when the marker never came.
bool InterruptAt(CProgramRun& run, const std::string& marker) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (run.Err().find(marker) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= limit) return false;
        std::this_thread::yield();
    }
    return run.Interrupt();
}

void ExpectInBootLoaderHolding(const std::string& state, const std::vector<std::uint8_t>& image) {
    const CTabletState left = ReadState(state);
    EXPECT_TRUE(left.flash == image) << "the flash is not the image";
    EXPECT_EQ(left.mode, EVirtualTabletMode::BootLoader);
}

// --verify on a tablet left in its boot loader with the image: current, started, exit 0.
void ExpectVerifyStartsIt(const std::string& state) {
    const Ran verify =
        RunProgram({"--cli", "--verify", "--simulate=boot_delay_ms=0,state=" + state});
    EXPECT_EQ(verify.exit, kExitSuccess) << verify.out << verify.err;
    EXPECT_NE(verify.out.find(kTextFoundInBootLoader), std::string::npos) << verify.out;
    EXPECT_NE(verify.out.find(kTextStartingCurrentFirmware), std::string::npos) << verify.out;
    EXPECT_EQ(LastStatus(verify.out), kTextFirmwareCurrent) << verify.out;
    EXPECT_EQ(verify.err, "");
    const CTabletState started = ReadState(state);
    EXPECT_EQ(started.mode, EVirtualTabletMode::Application);
    EXPECT_TRUE(started.startable);
}

struct WrittenCase {
    const char* name;
    bool ctrlC;  // Ctrl-C once READ_CRC is awaited; else its tries simply run out
    int exit;
    const char* status;
    const char* advice;
};

class WholeImage : public testing::TestWithParam<WrittenCase> {};

TEST_P(WholeImage, IsWrittenButNotVerifiedAndVerifyStartsIt) {
    const WrittenCase& c = GetParam();
    const std::vector<std::uint8_t> image = ShippedImageFlash();
    const StateFiles state(std::string("written-") + c.name);
    CProgramRun run;
    ASSERT_TRUE(run.Start(
        kProgram, {"--cli", "-v", "--simulate=boot_delay_ms=0,silent=4,state=" + state.Base()}));
    if (c.ctrlC) {
        ASSERT_TRUE(InterruptAt(run, "phase program -> check")) << run.Err();
    }
    ASSERT_EQ(run.Wait(), c.exit) << run.Out() << run.Err();
    const std::string err = run.Err();
    EXPECT_NE(err.find(std::string("Mendrix: ") + c.status + "\n" + c.advice + "\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("incomplete"), std::string::npos) << err;
    ExpectInBootLoaderHolding(state.Base(), image);
    ExpectVerifyStartsIt(state.Base());
}

INSTANTIATE_TEST_SUITE_P(
    Endings, WholeImage,
    testing::Values(WrittenCase{"CrcUnanswered", false, kExitNoResponse, kTextNoResponseReadCrc,
                                kAdviceCheckNotAnswered},
                    WrittenCase{"CtrlCInTheCheck", true, kExitInterrupted, kTextInterrupted,
                                kAdviceInterruptedBeforeCheck}),
    [](const testing::TestParamInfo<WrittenCase>& info) { return std::string(info.param.name); });

TEST(Endings, AnInterruptedVerificationSaysSoAndTheNextOneStartsTheFirmware) {
    const std::vector<std::uint8_t> image = ShippedImageFlash();
    const StateFiles state("verify-interrupted");
    const std::string tablet = "--simulate=boot_delay_ms=0,state=" + state.Base();
    ASSERT_EQ(RunProgram({"--cli", tablet}).exit, kExitSuccess);
    // The check goes unanswered, so that Ctrl-C surely comes while the tablet is read.
    CProgramRun run;
    ASSERT_TRUE(run.Start(kProgram, {"--cli", "--verify", "--json", "-v", tablet + ",silent=4"}));
    ASSERT_TRUE(InterruptAt(run, "phase prove-boot-loader -> check")) << run.Err();
    ASSERT_EQ(run.Wait(), kExitInterrupted) << run.Out() << run.Err();
    const std::vector<Json> lines = JsonLines(run.Out());
    ASSERT_GE(lines.size(), 2u);
    const Json& message = lines[lines.size() - 2];
    EXPECT_EQ(message["type"], "message");
    EXPECT_EQ(message["text"], kTextVerificationInterrupted);
    EXPECT_EQ(message["advice"], kAdviceVerificationInterrupted);
    EXPECT_EQ(lines.back(), (Json{{"type", "result"},
                                  {"outcome", "interrupted"},
                                  {"exit", kExitInterrupted},
                                  {"text", kTextVerificationInterrupted},
                                  {"interrupted", true}}));
    EXPECT_EQ(run.Out().find(kTextInterrupted), std::string::npos) << run.Out();
    ExpectInBootLoaderHolding(state.Base(), image);
    ExpectVerifyStartsIt(state.Base());
}

// --- several tablets at once ---

// Tablet 1 leaves the bus early; Ctrl-C comes while tablet 2 is still written. The run ends as
// stopped (130), not with tablet 1's status, and each tablet's result keeps its own ending.
TEST(Endings, AllStoppedAfterOneFailedEndsInterruptedWithEachTabletsOwnEnding) {
    const StateFiles states("all-stopped");
    CProgramRun run;
    ASSERT_TRUE(run.Start(kProgram, {"--cli", "--all", "--json",
                                     "--simulate=tablets=2,boot_delay_ms=0,vanish_after@1=5,"
                                     "program_ms@2=20,state=" +
                                         states.Base()}));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (run.Out().find(kTextUnpluggedDuringUpdate) == std::string::npos &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::yield();
    }
    ASSERT_NE(run.Out().find(kTextUnpluggedDuringUpdate), std::string::npos) << run.Out();
    ASSERT_TRUE(run.Interrupt());
    ASSERT_EQ(run.Wait(), kExitInterrupted) << run.Out() << run.Err();
    const std::vector<Json> lines = JsonLines(run.Out());
    ASSERT_GE(lines.size(), 3u);
    const std::size_t n = lines.size();
    EXPECT_EQ(lines[n - 3]["port"], "1-1");
    EXPECT_EQ(lines[n - 3]["outcome"], "unplugged");
    EXPECT_EQ(lines[n - 3]["exit"], kExitUnplugged);
    EXPECT_EQ(lines[n - 2]["port"], "1-2");
    EXPECT_EQ(lines[n - 2]["outcome"], "interrupted");
    EXPECT_EQ(lines[n - 2]["text"], kTextInterrupted);
    const Json& result = lines.back();
    EXPECT_EQ(result["type"], "result");
    EXPECT_EQ(result["outcome"], "interrupted");
    EXPECT_EQ(result["exit"], kExitInterrupted);
    EXPECT_EQ(result["interrupted"], true);
    EXPECT_EQ(result["text"],
              std::string("0 of 2 tablets updated (Burn success.). First to fail: port 1-1: ") +
                  kTextUnpluggedDuringUpdate + " Stopped by the user.");
}

// Both tablets wait in their boot loader holding the image (as an interrupted --verify leaves
// them): both are current and started, and the summary says so, with no "First to fail".
TEST(Endings, VerifyAllOfTabletsHoldingTheImageCountsThemAll) {
    const StateFiles states("verify-all");
    const std::string tablets = "--simulate=tablets=2,boot_delay_ms=0,state=" + states.Base();
    ASSERT_EQ(RunProgram({"--cli", "--all", tablets}).exit, kExitSuccess);
    const Ran verify = RunProgram({"--verify", "--all", "--json", tablets + ",start_in_boot=1"});
    EXPECT_EQ(verify.exit, kExitSuccess) << verify.out << verify.err;
    const std::vector<Json> lines = JsonLines(verify.out);
    ASSERT_GE(lines.size(), 3u);
    for (std::size_t i = lines.size() - 3; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i]["outcome"], "firmware-current") << lines[i];
        EXPECT_EQ(lines[i]["text"], kTextFirmwareCurrent) << lines[i];
    }
    EXPECT_EQ(lines.back(), (Json{{"type", "result"},
                                  {"outcome", "firmware-current"},
                                  {"exit", kExitSuccess},
                                  {"text", "2 of 2 tablets hold the image's firmware."}}));
    for (int k = 1; k <= 2; ++k) {
        EXPECT_EQ(ReadState(states.Of(k)).mode, EVirtualTabletMode::Application) << "tablet " << k;
    }
}

}  // namespace
