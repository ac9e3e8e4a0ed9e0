// The native main window of the built program, under a real display, driven from outside
// through its controls against the virtual tablet: what it shows, a whole update, the endings
// that show a message box, the help window, the keys it swallows and the guarded close.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "WindowProbe.h"
#include "WindowProgram.h"
#include "app/AppInfo.h"
#include "app/ControlIds.h"
#include "app/ExitStatus.h"
#include "app/ProductConfig.h"
#include "app/StatusTexts.h"
#include "app/WindowLayout.h"
#include "tests/app/ImageFlash.h"
#include "tests/app/SavedTablet.h"
#include "tests/support/TempFolder.h"

namespace {

const std::string kProgram = MENDRIX_PROGRAM;

// Bounds of the waits: far beyond what a healthy run needs, so a broken one fails, not hangs.
constexpr std::uint32_t kOpenMs = 30000;
constexpr std::uint32_t kUpdateMs = 120000;
constexpr std::uint32_t kStepMs = 15000;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The share of pixels along the middle line of the bar, as the screen shows them, that are the
// bar's yellow.
double YellowShare(HWND bar) {
    RECT r = {};
    GetWindowRect(bar, &r);
    HDC screen = GetDC(nullptr);
    int yellow = 0;
    const int samples = 50;
    for (int i = 0; i < samples; ++i) {
        const int x = r.left + 3 + (r.right - r.left - 6) * i / samples;
        yellow += GetPixel(screen, x, (r.top + r.bottom) / 2) ==
                  RGB(kProgressRed, kProgressGreen, kProgressBlue);
    }
    ReleaseDC(nullptr, screen);
    return double(yellow) / samples;
}

// The program with its window open on the virtual tablet with `simulate` options.
class MainWindow : public testing::Test {
protected:
    void Open(const std::string& simulate, const std::string& program = kProgram) {
        ASSERT_TRUE(m_program.Start(program, {"--simulate=" + simulate}));
        ASSERT_TRUE(WaitFor([&] { return (m_window = FindMainWindow(Pid())) != nullptr; }, kOpenMs))
            << "the main window did not open";
    }
    DWORD Pid() const { return m_program.ProcessId(); }
    std::string Status() const { return ControlText(m_window, IDC_STATUS); }
    bool UpdateEnabled() const { return IsWindowEnabled(GetDlgItem(m_window, IDC_ONEKEYUPDATE)); }

    // Waits for a message box, reads its text and presses its button `answer`.
    std::string AnswerBox(int answer = IDOK, std::uint32_t timeoutMs = kUpdateMs) {
        HWND box = nullptr;
        if (!WaitFor([&] { return (box = FindDialog(Pid(), kAppName)) != nullptr; }, timeoutMs)) {
            return "(no message box)";
        }
        // The box is a dialog of its own: its owner is the main window (when it is visible).
        const std::string text = BoxText(box);
        Press(box, answer);
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(box); }, kStepMs)) << "the box stayed open";
        return text;
    }

    // Closes the window through its close box; the program must end with `status`.
    void CloseAndExpect(int status) {
        PostMessageA(m_window, WM_CLOSE, 0, 0);
        EXPECT_EQ(m_program.WaitForExit(kStepMs), status);
    }

    CWindowProgram m_program;
    HWND m_window = nullptr;
};

TEST_F(MainWindow, OpensAtTheTopLeftWithItsTitleVersionAndLayout) {
    Open("boot_delay_ms=0");
    EXPECT_EQ(WindowText(m_window), "Mendrix");
    const std::string version = ControlText(m_window, IDC_VERSION);
    EXPECT_EQ(version.rfind(kVersionPrefix, 0), 0u) << version;
    EXPECT_EQ(version.back(), ')') << version;
    EXPECT_EQ(ControlText(m_window, IDC_ONEKEYUPDATE), "OneKeyUpdate");
    EXPECT_EQ(ControlText(m_window, IDC_HELPBUTTON), "Help");
    EXPECT_EQ(Status(), "");
    EXPECT_TRUE(UpdateEnabled());

    RECT outer = {};
    GetWindowRect(m_window, &outer);
    EXPECT_EQ(outer.left, 0);
    EXPECT_EQ(outer.top, 0);
    EXPECT_EQ(outer.right - outer.left, kMainWindowWidth);
    EXPECT_EQ(outer.bottom - outer.top, kMainWindowHeight);
    // A fixed frame without minimise and maximise boxes, with a taskbar button of its own.
    const LONG_PTR style = GetWindowLongPtrA(m_window, GWL_STYLE);
    EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    EXPECT_TRUE(GetWindowLongPtrA(m_window, GWL_EXSTYLE) & WS_EX_APPWINDOW);

    RECT client = {};
    GetClientRect(m_window, &client);
    const int w = client.right;
    const struct {
        int id, x, y, width, height;
    } layout[] = {
        {IDC_PROGRESS, 0, 0, w, 30},          {IDC_STATUS, 0, 35, w, 30},
        {IDC_ONEKEYUPDATE, 10, 70, 120, 25},  {IDC_VERSION, w - 250, 70, 200, 25},
        {IDC_HELPBUTTON, w - 45, 70, 40, 25},
    };
    for (const auto& expected : layout) {
        const RECT r = RectInParent(GetDlgItem(m_window, expected.id));
        EXPECT_EQ(r.left, expected.x) << "control " << expected.id;
        EXPECT_EQ(r.top, expected.y) << "control " << expected.id;
        EXPECT_EQ(r.right - r.left, expected.width) << "control " << expected.id;
        EXPECT_EQ(r.bottom - r.top, expected.height) << "control " << expected.id;
    }
    CloseAndExpect(kExitSuccess);
}

TEST_F(MainWindow, UpdatesTheTabletToBurnSuccessWithTheYellowBar) {
    // Programming takes a few seconds, so the bar is seen on its way.
    Open("boot_delay_ms=0,program_ms=2");
    Press(m_window, IDC_ONEKEYUPDATE);
    ASSERT_TRUE(WaitFor([&] { return !UpdateEnabled(); }, kStepMs)) << Status();
    HWND bar = GetDlgItem(m_window, IDC_PROGRESS);
    int largestTotal = 0;
    bool positionBeyondTotal = false;
    ASSERT_TRUE(WaitFor(
        [&] {
            const CProgressReading r = ReadProgress(bar);
            largestTotal = std::max(largestTotal, r.high);
            positionBeyondTotal = positionBeyondTotal || r.position > r.high;
            return Status() == kTextBurnSuccess;
        },
        kUpdateMs))
        << Status();
    EXPECT_TRUE(UpdateEnabled());
    // During programming the bar counted the image's lines (thousands), never past its end.
    EXPECT_GT(largestTotal, 1000);
    EXPECT_FALSE(positionBeyondTotal);
    // The last command, RUN_APPLICATION, goes out once: the bar ends full, 1 out of 1.
    CProgressReading last;
    EXPECT_TRUE(WaitFor(
        [&] {
            last = ReadProgress(bar);
            return last.high > 0 && last.position == last.high;
        },
        kStepMs));
    EXPECT_EQ(last.low, 0);
    EXPECT_EQ(last.colour, RGB(kProgressRed, kProgressGreen, kProgressBlue));
    // The full bar is painted yellow on the screen (a themed bar would ignore its colour).
    EXPECT_GT(YellowShare(bar), 0.5);
    EXPECT_EQ(FindDialog(Pid(), kAppName), nullptr) << "success shows no box";
    CloseAndExpect(kExitSuccess);
}

// Two tablets on the bus: the window updates the first in port order, says so in a second line
// under the status, and leaves the other as it was (each judged by the flash it keeps).
TEST_F(MainWindow, WithTwoTabletsUpdatesTheFirstAndSaysSoUnderTheStatus) {
    const CTempFolder folder("mendrix-window-two-");
    ASSERT_TRUE(folder.Made());
    const std::string state = folder.Path("bench.state");
    const std::vector<std::uint8_t> image =
        ConfiguredImageFlash(kProgram.substr(0, kProgram.rfind('/') + 1) + kConfigFileName);
    ASSERT_FALSE(image.empty());
    Open("tablets=2,boot_delay_ms=0,state=" + state);
    Press(m_window, IDC_ONEKEYUPDATE);
    const std::string shown = StatusControlText(kTextBurnSuccess, SeveralTabletsNote(2, "1-1"));
    EXPECT_TRUE(WaitFor([&] { return Status() == shown; }, kUpdateMs)) << Status();
    EXPECT_TRUE(UpdateEnabled());
    EXPECT_EQ(FindDialog(Pid(), kAppName), nullptr) << "success shows no box";
    CloseAndExpect(kExitSuccess);

    const CTabletState first = ReadState(state + ".1");
    EXPECT_TRUE(first.flash == image);
    EXPECT_EQ(first.mode, EVirtualTabletMode::Application);
    // The second tablet was never touched: a run writes back only the state it changed.
    CTabletState second;
    const CResult<ETabletStateRead> read = ReadTabletStateFile(state + ".2", second);
    EXPECT_FALSE(read.Failed()) << read.Error().Text();
    EXPECT_EQ(read.Value(), ETabletStateRead::Missing);
}

struct FailureCase {
    const char* name;
    const char* simulate;
    const char* status;   // the status line afterwards
    const char* boxSays;  // part of the box's text
};

class MainWindowFailure : public MainWindow, public testing::WithParamInterface<FailureCase> {};

TEST_P(MainWindowFailure, ShowsItsBoxAndEnablesTheButtonAgain) {
    const FailureCase& c = GetParam();
    Open(c.simulate);
    Press(m_window, IDC_ONEKEYUPDATE);
    const std::string text = AnswerBox();
    EXPECT_TRUE(Contains(text, c.boxSays)) << text;
    EXPECT_EQ(Status(), c.status);
    EXPECT_TRUE(UpdateEnabled());
    CloseAndExpect(kExitSuccess);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, MainWindowFailure,
    testing::Values(FailureCase{"NoTablet", "absent=1", "", kTextNoDeviceBox},
                    FailureCase{"NoBootLoader", "never_boot=1", kTextNoBootLoader,
                                kTextNoBootLoader},
                    FailureCase{"VerificationFailed", "bad_crc=1,boot_delay_ms=0",
                                kTextVerificationFailed, kTextVerificationFailed}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(MainWindow, WithoutItsConfigurationSaysSoAndEnds) {
    // The program and the libraries beside it, copied to a folder without configRepairer.ini.
    namespace fs = std::filesystem;
    CTempFolder folder("mendrix-window-noconfig-");
    ASSERT_TRUE(folder.Made());
    for (const auto& entry : fs::directory_iterator(fs::path(kProgram).parent_path())) {
        if (entry.path().extension() == ".dll" || entry.path().filename() == "Mendrix.exe") {
            fs::copy_file(entry.path(), fs::path(folder.Path()) / entry.path().filename());
        }
    }
    ASSERT_TRUE(m_program.Start(folder.Path("Mendrix.exe"), {"--simulate"}));
    const std::string text = AnswerBox();
    EXPECT_TRUE(Contains(text, kTextConfigMissingBox)) << text;
    EXPECT_EQ(m_program.WaitForExit(kStepMs), kExitConfigMissing);
}

TEST_F(MainWindow, SwallowsEscapeAndEnterAndOpensTheHelpWindow) {
    Open("boot_delay_ms=0");
    HWND button = GetDlgItem(m_window, IDC_ONEKEYUPDATE);
    // Tab round the two buttons back to OneKeyUpdate, which the dialog manager then makes its
    // default button: without the key filter, Enter would press it.
    for (WPARAM key : {VK_TAB, VK_TAB}) PostKey(button, key);
    for (WPARAM key : {VK_RETURN, VK_ESCAPE}) {
        PostKey(button, key);
        PostKey(m_window, key);
    }
    // Posted after the keys, so by the time the help window is open the keys have been handled.
    Press(m_window, IDC_HELPBUTTON);
    HWND help = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (help = FindDialog(Pid(), "Help")) != nullptr; }, kStepMs));
    EXPECT_TRUE(IsWindow(m_window));
    EXPECT_EQ(Status(), "") << "Enter pressed the button";
    EXPECT_EQ(ControlText(help, IDC_HELPTEXT), kHelpText);
    EXPECT_TRUE(Contains(StaticTexts(help), kHelpHeading));
    EXPECT_FALSE(IsWindowEnabled(m_window)) << "the help window is modal";
    // Escape closes the help window, unlike the main one.
    PostKey(help, VK_ESCAPE);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(help); }, kStepMs));
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(m_window) != FALSE; }, kStepMs));
    CloseAndExpect(kExitSuccess);
}

TEST_F(MainWindow, ClosingWhileTheTabletIsWrittenAsksFirst) {
    // Slow programming: the tablet is written for minutes unless the close stops it.
    Open("boot_delay_ms=0,program_ms=50");
    Press(m_window, IDC_ONEKEYUPDATE);
    HWND bar = GetDlgItem(m_window, IDC_PROGRESS);
    ASSERT_TRUE(WaitFor([&] { return ReadProgress(bar).high > 1000; }, kUpdateMs)) << Status();

    // No: the window stays and the update goes on.
    PostMessageA(m_window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(Contains(AnswerBox(IDNO, kStepMs), "Close anyway?"));
    EXPECT_TRUE(IsWindow(m_window));
    const int before = ReadProgress(bar).position;
    EXPECT_TRUE(WaitFor([&] { return ReadProgress(bar).position > before; }, kStepMs));

    // Yes: the update ends in order, says what the tablet is left with, and the program ends.
    PostMessageA(m_window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(Contains(AnswerBox(IDYES, kStepMs), "Close anyway?"));
    const std::string ending = AnswerBox(IDOK, kStepMs);
    EXPECT_TRUE(Contains(ending, kTextInterrupted)) << ending;
    EXPECT_EQ(m_program.WaitForExit(kStepMs), kExitSuccess);
}

}  // namespace

// The window tests need a display (Xvfb in CI); without one they are skipped as a whole.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    char display[256] = {};
    if (GetEnvironmentVariableA("DISPLAY", display, sizeof display) == 0) {
        std::printf("no DISPLAY: the window tests need an X server (xvfb-run)\n");
        return 77;
    }
    return RUN_ALL_TESTS();
}
