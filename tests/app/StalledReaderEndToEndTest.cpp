// The built program with readers that stall (`| less` that nobody scrolls): the trace on
// standard error and the JSON lines on standard output go into pipes nobody reads for longer than
// the update takes. The update ends as it would unread, the lines that could not wait are
// reported, the exit status is the update's own, and Ctrl-C still ends it in order.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ImageFlash.h"
#include "ProgramEnding.h"
#include "ProgramRun.h"
#include "SavedTablet.h"
#include "app/ExitStatus.h"
#include "app/StatusTexts.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kProgram = MENDRIX_PROGRAM;
const std::string kConfig = (fs::path(kProgram).parent_path() / "configRepairer.ini").string();
// Far beyond a quick update, even under a sanitizer: only a program that hangs reaches it.
constexpr std::chrono::seconds kBound{120};

const std::vector<std::uint8_t>& Image() {
    static const std::vector<std::uint8_t> image = ConfiguredImageFlash(kConfig);
    return image;
}

// Polls `condition` until it holds or `deadline` passes.
template <typename Condition>
bool PollUntil(Condition condition, Clock::time_point deadline) {
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        poll(nullptr, 0, 5);
    }
    return true;
}

// A pipe of one page: a few trace lines fill it, and the program's writer then waits in the
// kernel.
void ShrinkPipe(int fd) {
    ASSERT_GE(fcntl(fd, F_SETPIPE_SZ, 4096), 4096);
}

bool PipeFull(int fd) {
    int waiting = 0;
    // Full when a trace line (about 140 bytes) no longer fits.
    return ioctl(fd, FIONREAD, &waiting) == 0 && waiting > fcntl(fd, F_GETPIPE_SZ) - 160;
}

// The texts of the message objects of `objects`.
std::vector<std::string> Messages(const std::vector<nlohmann::ordered_json>& objects) {
    std::vector<std::string> texts;
    for (const auto& object : objects) {
        if (object.value("type", "") == "message") texts.push_back(object.value("text", ""));
    }
    return texts;
}

// The message that reports the trace's unread lines; "" when there is none.
std::string TraceLossMessage(const std::vector<nlohmann::ordered_json>& objects) {
    const std::string start = "The trace on standard error is incomplete: ";
    for (const std::string& text : Messages(objects)) {
        if (text.rfind(start, 0) == 0) return text;
    }
    return {};
}

TEST(StalledReader, TheUpdateEndsAsUnreadAndTheLostTraceLinesAreReported) {
    CTempFolder dir("mendrix-stalled-");
    const std::string state = dir.Path("tablet.state");
    CProgramRun run;
    ASSERT_TRUE(run.Start(
        kProgram,
        {"--cli", "--json", "--trace", "--simulate=boot_delay_ms=0,program_ms=1,state=" + state},
        {}, {}, EOutput::StalledPipes));
    ShrinkPipe(run.ErrorPipe());
    // Nobody reads until the update is over: the state file appears once the tablet is let go.
    ASSERT_TRUE(PollUntil([&] { return fs::exists(state); }, Clock::now() + kBound))
        << "the update did not end while its reader stalled";
    // The reader comes back within the last chance and takes what is left.
    run.ReadToEnd();
    ASSERT_TRUE(run.EndsBy(Clock::now() + kBound));
    EXPECT_EQ(run.Wait(), kExitSuccess);

    const CTabletState saved = ReadState(state);
    EXPECT_TRUE(saved.flash == Image());
    EXPECT_EQ(saved.mode, EVirtualTabletMode::Application);

    const std::vector<nlohmann::ordered_json> objects = JsonLines(run.Out());
    ASSERT_FALSE(objects.empty());
    const std::string loss = TraceLossMessage(objects);
    EXPECT_NE(loss, "") << run.Out();
    EXPECT_NE(loss.find(" lines were not written because it was not read in time."),
              std::string::npos)
        << loss;
    EXPECT_GT(std::stoull(loss.substr(loss.find(": ") + 2)), 0u) << loss;
    // What the reader got of the trace: whole lines only, and the newest among them (the last
    // report read from the tablet, its answer to RUN_APPLICATION's neighbour READ_CRC, or later).
    std::istringstream lines(run.Err());
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_TRUE(line.rfind("# ", 0) == 0 ||
                    (line.find(" W ") != std::string::npos && line.size() > 130) ||
                    (line.find(" R ") != std::string::npos && line.size() > 130))
            << "not a whole trace line: " << line;
    }
    EXPECT_GT(count, 0u);
    EXPECT_NE(run.Err().find("close handle"), std::string::npos);
    const nlohmann::ordered_json& result = objects.back();
    EXPECT_EQ(result.value("type", ""), "result");
    EXPECT_EQ(result.value("outcome", ""), "success");
    EXPECT_EQ(result.value("exit", -1), kExitSuccess);
}

// Ctrl-C (SIGINT to the run, handed on by its `timeout`) and SIGTERM to the program.
struct StopCase {
    const char* name;
    int signal;
};

class StalledReaderStop : public testing::TestWithParam<StopCase> {};

TEST_P(StalledReaderStop, EndsTheUpdateInOrderWhileNobodyReads) {
    CTempFolder dir("mendrix-stalled-interrupt-");
    const std::string state = dir.Path("tablet.state");
    CProgramRun run;
    // Slow frames: programming is under way, and far from its end, when the pipe is full.
    ASSERT_TRUE(run.Start(
        kProgram,
        {"--cli", "--json", "--trace", "--simulate=boot_delay_ms=0,program_ms=20,state=" + state},
        {}, {}, EOutput::StalledPipes));
    ShrinkPipe(run.ErrorPipe());
    ASSERT_TRUE(PollUntil([&] { return PipeFull(run.ErrorPipe()); }, Clock::now() + kBound));
    ASSERT_TRUE(GetParam().signal == SIGINT ? run.Interrupt() : run.SignalProgram(SIGTERM));
    // Ends by itself with nobody reading: the stop does not wait for the reader, the last
    // chance of its lines is bounded.
    ASSERT_TRUE(run.EndsBy(Clock::now() + kBound)) << "the program waited for its reader";
    EXPECT_EQ(run.Wait(), kExitInterrupted);
    EXPECT_EQ(ReadState(state).mode, EVirtualTabletMode::BootLoader);

    run.ReadToEnd();
    const std::vector<nlohmann::ordered_json> objects = JsonLines(run.Out());
    ASSERT_FALSE(objects.empty());
    const nlohmann::ordered_json& result = objects.back();
    EXPECT_EQ(result.value("type", ""), "result");
    EXPECT_EQ(result.value("outcome", ""), "interrupted");
    EXPECT_EQ(result.value("exit", -1), kExitInterrupted);
    EXPECT_NE(TraceLossMessage(objects), "") << run.Out();
}

INSTANTIATE_TEST_SUITE_P(Signals, StalledReaderStop,
                         testing::Values(StopCase{"CtrlC", SIGINT}, StopCase{"Term", SIGTERM}),
                         [](const testing::TestParamInfo<StopCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
