// The headless mode's view and loop: what a terminal and a log get, and how notices posted on
// other threads and timer ticks reach the workflow.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/StatusTexts.h"
#include "app/UpdateWorkflow.h"
#include "app/cli/ConsoleLoop.h"
#include "app/cli/ConsoleView.h"
#include "tests/mock/FakeClock.h"
#include "tests/mock/ScriptedHidBus.h"

namespace {

// A stream into a temporary file, read back whole.
struct MemoryStream {
    MemoryStream() : file(std::tmpfile()) {}
    ~MemoryStream() { std::fclose(file); }
    std::string Text() {
        std::fflush(file);
        const long end = std::ftell(file);
        std::string text(static_cast<std::size_t>(end < 0 ? 0 : end), '\0');
        std::rewind(file);
        text.resize(std::fread(text.data(), 1, text.size(), file));
        std::fseek(file, 0, SEEK_END);
        return text;
    }
    std::FILE* file;
};

// A console view and loop writing into memory.
struct Console {
    explicit Console(EConsoleKind kind) : view(out.file, err.file, kind) {}
    std::string Out() { return out.Text(); }
    std::string Err() { return err.Text(); }

    MemoryStream out;
    MemoryStream err;
    CConsoleLoop loop;
    CConsoleView view;
};

struct ProgressCase {
    const char* name;
    EConsoleKind kind;
    std::string expected;
};

class ConsoleProgress : public testing::TestWithParam<ProgressCase> {};

TEST_P(ConsoleProgress, StatusLinesStayWholeAroundTheProgress) {
    Console console(GetParam().kind);
    console.view.SetStatusText(kTextBurning);
    console.view.SetProgressRange(0, 200);
    for (int position : {10, 25, 50, 100}) console.view.SetProgressPosition(position);
    console.view.SetStatusText(kTextBurnSuccess);
    console.view.EndProgressLine();
    EXPECT_EQ(console.Out(), GetParam().expected);
    EXPECT_EQ(console.Err(), "");
}

// The bar line: 40 cells, `filled` of them done.
std::string Bar(int filled, const char* tail) {
    return "Progress [" + std::string(filled, '#') + std::string(40 - filled, '-') + "] " + tail;
}

const std::string kBar50 = Bar(20, " 50% 100/200");

// What erases a bar on a console without escape sequences.
std::string Blanked(const std::string& bar) {
    return "\r" + std::string(bar.size(), ' ') + "\r";
}

INSTANTIATE_TEST_SUITE_P(
    Faces, ConsoleProgress,
    testing::Values(
        // A terminal: one bar, redrawn in place; a status text clears it and prints, and the bar
        // comes back with the next progress only: nothing of it stands under the outcome.
        ProgressCase{"Terminal", EConsoleKind::Terminal,
                     std::string(kTextBurning) + "\n" + Bar(2, "  5% 10/200") + "\r\033[K" +
                         Bar(4, " 12% 25/200") + "\r\033[K" + Bar(10, " 25% 50/200") + "\r\033[K" +
                         kBar50 + "\r\033[K" + kTextBurnSuccess + "\n"},
        // A console without escape sequences: the same, the bar blanked with spaces.
        ProgressCase{"PlainConsole", EConsoleKind::PlainConsole,
                     std::string(kTextBurning) + "\n" + Bar(2, "  5% 10/200") +
                         Blanked(Bar(2, "  5% 10/200")) + Bar(4, " 12% 25/200") +
                         Blanked(Bar(4, " 12% 25/200")) + Bar(10, " 25% 50/200") +
                         Blanked(Bar(10, " 25% 50/200")) + kBar50 + Blanked(kBar50) +
                         kTextBurnSuccess + "\n"},
        // A log: one plain line per tenth of the range reached.
        ProgressCase{"Log", EConsoleKind::Lines,
                     std::string(kTextBurning) + "\n" + "Progress:  12% (25/200)\n" +
                         "Progress:  25% (50/200)\n" + "Progress:  50% (100/200)\n" +
                         kTextBurnSuccess + "\n"}),
    [](const testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.name); });

// While READ_BOOT_INFO's tries count, a console says the tablet is being waited for, in the
// bar's place; a log keeps its progress lines.
struct WaitingCase {
    const char* name;
    EConsoleKind kind;
    std::string expected;
};

class ConsoleWaiting : public testing::TestWithParam<WaitingCase> {};

TEST_P(ConsoleWaiting, TheTriesAreWaitingNotProgress) {
    Console console(GetParam().kind);
    console.view.SetStatusText(kTextBurning);
    for (int attempt : {0, 4, 30}) console.view.ShowWaiting(attempt, 30);
    console.view.ShowProgress(100, 200);
    console.view.SetStatusText(kTextBurnSuccess);
    EXPECT_EQ(console.Out(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Faces, ConsoleWaiting,
    testing::Values(
        WaitingCase{"Terminal", EConsoleKind::Terminal,
                    std::string(kTextBurning) + "\nwaiting for the boot loader, try 1 of 30" +
                        "\r\033[Kwaiting for the boot loader, try 4 of 30" +
                        "\r\033[Kwaiting for the boot loader, try 30 of 30\r\033[K" + kBar50 +
                        "\r\033[K" + kTextBurnSuccess + "\n"},
        WaitingCase{"PlainConsole", EConsoleKind::PlainConsole,
                    std::string(kTextBurning) + "\nwaiting for the boot loader, try 1 of 30" +
                        Blanked("waiting for the boot loader, try 1 of 30") +
                        "waiting for the boot loader, try 4 of 30" +
                        Blanked("waiting for the boot loader, try 4 of 30") +
                        "waiting for the boot loader, try 30 of 30" +
                        Blanked("waiting for the boot loader, try 30 of 30") + kBar50 +
                        Blanked(kBar50) + kTextBurnSuccess + "\n"},
        WaitingCase{"Log", EConsoleKind::Lines,
                    std::string(kTextBurning) + "\nProgress:  13% (4/30)\n" +
                        "Progress: 100% (30/30)\nProgress:  50% (100/200)\n" + kTextBurnSuccess +
                        "\n"}),
    [](const testing::TestParamInfo<WaitingCase>& info) { return std::string(info.param.name); });

// The bar drawn to the console's width, one column short of it: a bar wider than the console
// would wrap, and the next redraw's "erase in line" would leave its first row standing.
struct WidthCase {
    const char* name;
    int columns;  // 0: the console does not say
    std::string drawn;
};

class ConsoleWidth : public testing::TestWithParam<WidthCase> {};

TEST_P(ConsoleWidth, TheBarFitsTheConsole) {
    Console console(EConsoleKind::Terminal);
    const int columns = GetParam().columns;
    console.view.SetConsoleColumns([columns] { return columns; });
    console.view.ShowProgress(100, 200);
    EXPECT_EQ(console.Out(), GetParam().drawn);
}

INSTANTIATE_TEST_SUITE_P(
    Columns, ConsoleWidth,
    testing::Values(WidthCase{"Unknown", 0, kBar50}, WidthCase{"Wide", 120, kBar50},
                    WidthCase{"Forty", 40, "Progress [######-------]  50% 100/200"},
                    WidthCase{"LeastBar", 32, "Progress [##---]  50% 100/200"},
                    WidthCase{"NumbersOnly", 27, "Progress  50% 100/200"},
                    WidthCase{"PercentOnly", 17, "Progress  50%"}),
    [](const testing::TestParamInfo<WidthCase>& info) { return std::string(info.param.name); });

TEST(ConsoleView, TheBarAndTheWaitFollowAResize) {
    Console console(EConsoleKind::Terminal);
    int columns = 120;
    console.view.SetConsoleColumns([&columns] { return columns; });
    console.view.ShowWaiting(4, 30);
    columns = 40;
    console.view.ShowWaiting(5, 30);
    console.view.ShowProgress(100, 200);
    columns = 120;
    console.view.ShowProgress(100, 200);
    EXPECT_EQ(console.Out(),
              "waiting for the boot loader, try 4 of 30\r\033[K"
              "waiting for the boot loader 5/30\r\033[K"
              "Progress [######-------]  50% 100/200\r\033[K" +
                  kBar50);
}

// A warning takes the bar off first, as a status text does: the warning must not start on the
// bar's line, nor the bar stand above it.
TEST(ConsoleView, AWarningTakesTheBarOff) {
    Console console(EConsoleKind::Terminal);
    console.view.ShowProgress(100, 200);
    console.view.ShowWarning(kTextUnpluggedDuringUpdate, "Plug it in.");
    EXPECT_EQ(console.Out(), kBar50 + "\r\033[K");
    EXPECT_EQ(console.Err(),
              std::string("Mendrix: ") + kTextUnpluggedDuringUpdate + "\nPlug it in.\n");
}

TEST(ConsoleView, WarningsGoToStandardErrorWithTheirAdvice) {
    Console console(EConsoleKind::Lines);
    console.view.ShowWarning(kTextNoDeviceBox, "Plug it in.");
    EXPECT_EQ(console.Err(), std::string("Mendrix: ") + kTextNoDeviceBox + "\nPlug it in.\n");
    EXPECT_EQ(console.Out(), "");
}

// One of several tablets updated at once: its port starts every line it writes, the advice's
// lines too, and progress goes as plain lines even on a terminal, where a bar redrawn in place
// would overwrite another tablet's line.
TEST(ConsoleView, APortPrefixStartsEveryLineAndProgressGoesAsLines) {
    MemoryStream out;
    MemoryStream err;
    CConsoleView view(out.file, err.file, EConsoleKind::Terminal, "[1-2] ");
    view.SetStatusText(kTextBurning);
    view.SetProgressRange(0, 200);
    view.SetProgressPosition(100);
    view.ShowWarning(kTextInterrupted, "First line.\nSecond line.");
    EXPECT_EQ(out.Text(),
              std::string("[1-2] ") + kTextBurning + "\n[1-2] Progress:  50% (100/200)\n");
    EXPECT_EQ(err.Text(), std::string("[1-2] Mendrix: ") + kTextInterrupted +
                              "\n[1-2] First line.\n[1-2] Second line.\n");
}

TEST(ConsoleView, AnEmptiedStatusPrintsNothing) {
    Console console(EConsoleKind::Lines);
    console.view.SetStatusText("");
    EXPECT_EQ(console.Out(), "");
}

// The loop, with a workflow on an empty bus: notices come from other threads.
struct LoopRig {
    explicit LoopRig(EConsoleKind kind = EConsoleKind::Lines)
        : console(kind),
          device(bus),
          engine(device, clock),
          workflow(engine, console.view, &console.loop) {}
    FakeClock clock;
    ScriptedHidBus bus;
    Console console;
    CHidDevice device;  // the engine's connection
    CBootEngine engine;
    CUpdateWorkflow workflow;
};

BootNotice NoReply(std::uint32_t code) {
    BootNotice notice;
    notice.kind = BootNoticeKind::NoReply;
    notice.code = code;
    return notice;
}

TEST(ConsoleLoop, DeliversNoticesFromOtherThreadsInTheirOrder) {
    LoopRig rig;
    std::thread poster([&] {
        for (std::uint32_t code : {1u, 2u, 3u, 4u}) rig.console.loop.PostBootNotice(NoReply(code));
    });
    const bool ended = rig.console.loop.Run(
        rig.workflow,
        [&] { return rig.console.Out().find(kTextNoResponseReadCrc) != std::string::npos; },
        CConsoleLoop::Clock::now() + std::chrono::seconds(10));
    poster.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(rig.console.Out(),
              std::string(kTextNoResponseReadBootInfo) + "\n" + kTextNoResponseEraseFlash + "\n" +
                  kTextNoResponseProgramFlash + "\n" + kTextNoResponseReadCrc + "\n");
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(ConsoleLoop, TicksTheWorkflowUntilDone) {
    // On a terminal every tick of an update that has begun redraws the bar, so the output
    // counts the ticks.
    LoopRig rig(EConsoleKind::Terminal);
    rig.console.loop.SetTickPeriod(std::chrono::milliseconds(1));
    rig.workflow.BeginUpdate();
    const bool ended = rig.console.loop.Run(
        rig.workflow, [&] { return Count(rig.console.Out(), "Progress [") >= 3; },
        CConsoleLoop::Clock::now() + std::chrono::seconds(10));
    EXPECT_TRUE(ended);
}

// A notice that ends the run is the last thing shown, even with a tick overdue behind it: on a
// terminal a tick would draw the bar (or the wait) under the outcome.
TEST(ConsoleLoop, NoTickFollowsTheNoticeThatEndsTheRun) {
    LoopRig rig(EConsoleKind::Terminal);
    rig.console.loop.SetTickPeriod(std::chrono::milliseconds(1));
    rig.workflow.BeginUpdate();
    const auto due = CConsoleLoop::Clock::now() + std::chrono::milliseconds(2);
    while (CConsoleLoop::Clock::now() < due) std::this_thread::yield();
    rig.console.loop.PostBootNotice(NoReply(1));
    const bool ended = rig.console.loop.Run(
        rig.workflow,
        [&] { return rig.console.Out().find(kTextNoResponseReadBootInfo) != std::string::npos; },
        CConsoleLoop::Clock::now() + std::chrono::seconds(10));
    EXPECT_TRUE(ended);
    EXPECT_EQ(rig.console.Out(),
              std::string(kTextBurning) + "\n" + kTextNoResponseReadBootInfo + "\n");
}

TEST(ConsoleLoop, EndsAtItsDeadlineWhenNothingHappens) {
    LoopRig rig;
    EXPECT_FALSE(rig.console.loop.Run(
        rig.workflow, [] { return false; }, CConsoleLoop::Clock::now()));
}

}  // namespace
