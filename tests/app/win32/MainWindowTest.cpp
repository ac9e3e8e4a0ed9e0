// The native main window of the built program, under a real display, driven from outside
// through its controls against the virtual tablet: what it shows, a whole update, the endings
// that show a message box, the help window, the keys it swallows and the guarded close; with
// several tablets, the list, the tablet picked and "Update all".

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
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
#include "app/bench/BenchRows.h"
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
    HWND List() const { return GetDlgItem(m_window, IDC_TABLETLIST); }
    // Waits for the list to show `rows` rows.
    bool WaitForRows(int rows, std::uint32_t timeoutMs = kStepMs) const {
        return WaitFor([&] { return IsWindowVisible(List()) && ListRowCount(List()) == rows; },
                       timeoutMs);
    }
    int OuterHeight() const {
        RECT outer = {};
        GetWindowRect(m_window, &outer);
        return outer.bottom - outer.top;
    }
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

// The flash the configured image leaves, as the tablets written by the window must hold it.
std::vector<std::uint8_t> ConfiguredFlash() {
    return ConfiguredImageFlash(kProgram.substr(0, kProgram.rfind('/') + 1) + kConfigFileName);
}

// Tablet k (from 1) of a run with state=`state` ended with the image, or was never touched: a
// run writes back only the state it changed.
void ExpectTablet(const std::string& state, int k, bool written) {
    const std::string path = state + "." + std::to_string(k);
    if (written) {
        const CTabletState tablet = ReadState(path);
        EXPECT_TRUE(tablet.flash == ConfiguredFlash()) << "tablet " << k;
        EXPECT_EQ(tablet.mode, EVirtualTabletMode::Application) << "tablet " << k;
        return;
    }
    CTabletState tablet;
    const CResult<ETabletStateRead> read = ReadTabletStateFile(path, tablet);
    EXPECT_FALSE(read.Failed()) << read.Error().Text();
    EXPECT_EQ(read.Value(), ETabletStateRead::Missing) << "tablet " << k << " was written";
}

// Several tablets: under the buttons the list of them in port order and "Update all" beside
// OneKeyUpdate, reached by Tab; the window grows to hold the list.
TEST_F(MainWindow, ListsSeveralTabletsUnderTheButtons) {
    Open("tablets=3,boot_delay_ms=0");
    ASSERT_TRUE(WaitForRows(3)) << ListRowCount(List());
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(ListCell(List(), row, 0), "1-" + std::to_string(row + 1));
        EXPECT_EQ(ListCell(List(), row, 1), "application");
        EXPECT_EQ(ListCell(List(), row, 2), "yes");
    }
    EXPECT_TRUE(ListRowSelected(List(), 0)) << "the first row is picked until another is";
    EXPECT_EQ(WindowText(List()), "Tablets");
    EXPECT_EQ(ControlText(m_window, IDC_UPDATEALL), "Update all");
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(m_window, IDC_UPDATEALL)));

    ASSERT_TRUE(
        WaitFor([&] { return OuterHeight() == kMainWindowHeight + BenchExtraHeight(3); }, kStepMs))
        << OuterHeight();
    RECT client = {};
    GetClientRect(m_window, &client);
    for (const ControlPlace& p : BenchLayout(client.right, 3)) {
        const RECT r = RectInParent(GetDlgItem(m_window, p.id));
        EXPECT_EQ(r.left, p.x) << "control " << p.id;
        EXPECT_EQ(r.top, p.y) << "control " << p.id;
        EXPECT_EQ(r.right - r.left, p.width) << "control " << p.id;
        EXPECT_EQ(r.bottom - r.top, p.height) << "control " << p.id;
    }
    // The version text and the status keep their places above.
    EXPECT_EQ(RectInParent(GetDlgItem(m_window, IDC_VERSION)).top, 70);

    const int order[] = {IDC_ONEKEYUPDATE, IDC_UPDATEALL, IDC_TABLETLIST, IDC_HELPBUTTON,
                         IDC_ONEKEYUPDATE};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        const HWND next = GetNextDlgTabItem(m_window, GetDlgItem(m_window, order[i]), FALSE);
        EXPECT_EQ(next, GetDlgItem(m_window, order[i + 1])) << "after control " << order[i];
    }
    CloseAndExpect(kExitSuccess);
}

struct PickCase {
    const char* name;
    int tablets;
    int pick;  // the row picked; -1: none, the first stays picked
};

class MainWindowPick : public MainWindow, public testing::WithParamInterface<PickCase> {};

// OneKeyUpdate updates the tablet of the row picked, and that one alone, as --device does; the
// status line says the update's own ending, with no note about other tablets.
TEST_P(MainWindowPick, UpdatesThePickedTabletAlone) {
    const PickCase& c = GetParam();
    const CTempFolder folder("mendrix-window-pick-");
    ASSERT_TRUE(folder.Made());
    const std::string state = folder.Path("bench.state");
    Open("tablets=" + std::to_string(c.tablets) + ",boot_delay_ms=0,state=" + state);
    ASSERT_TRUE(WaitForRows(c.tablets)) << ListRowCount(List());
    const int row = c.pick >= 0 ? c.pick : 0;
    if (c.pick >= 0) {
        SelectListRow(List(), c.pick);
        ASSERT_TRUE(WaitFor([&] { return ListRowSelected(List(), c.pick); }, kStepMs));
        EXPECT_FALSE(ListRowSelected(List(), 0));
    }
    Press(m_window, IDC_ONEKEYUPDATE);
    EXPECT_TRUE(WaitFor([&] { return Status() == kTextBurnSuccess; }, kUpdateMs)) << Status();
    EXPECT_TRUE(WaitFor([&] { return ListCell(List(), row, 3) == kTextBurnSuccess; }, kStepMs))
        << ListCell(List(), row, 3);
    EXPECT_TRUE(UpdateEnabled());
    EXPECT_TRUE(IsWindowEnabled(List()));
    EXPECT_EQ(FindDialog(Pid(), kAppName), nullptr) << "success shows no box";
    CloseAndExpect(kExitSuccess);

    for (int k = 1; k <= c.tablets; ++k) ExpectTablet(state, k, k == row + 1);
}

INSTANTIATE_TEST_SUITE_P(Bench, MainWindowPick,
                         testing::Values(PickCase{"TwoTabletsTheFirstByDefault", 2, -1},
                                         PickCase{"ThreeTabletsTheSecondPicked", 3, 1}),
                         [](const testing::TestParamInfo<PickCase>& info) {
                             return info.param.name;
                         });

struct AllCase {
    const char* name;
    int tablets;
    const char* simulate;  // beyond tablets=, boot_delay_ms=0 and state=
    int left;              // the tablet that leaves the bus while written (0: none)
    const char* summary;   // the start of the status line at the end
    int rowsAfter;         // the rows listed once the box is closed (0: the list is hidden)
};

class MainWindowAll : public MainWindow, public testing::WithParamInterface<AllCase> {};

// "Update all" updates every tablet at once, each row telling its ending; the status line sums
// them up, and a tablet that was lost on the way is named in a box with what it is left with.
TEST_P(MainWindowAll, UpdatesEveryTabletAndSumsThemUp) {
    const AllCase& c = GetParam();
    const CTempFolder folder("mendrix-window-all-");
    ASSERT_TRUE(folder.Made());
    const std::string state = folder.Path("bench.state");
    Open("tablets=" + std::to_string(c.tablets) + ",boot_delay_ms=0,state=" + state + c.simulate);
    ASSERT_TRUE(WaitForRows(c.tablets)) << ListRowCount(List());
    Press(m_window, IDC_UPDATEALL);
    if (c.left != 0) {
        const std::string text = AnswerBox();
        EXPECT_TRUE(Contains(text, "Port 1-" + std::to_string(c.left) + ":")) << text;
    }
    EXPECT_TRUE(WaitFor([&] { return Status().rfind(c.summary, 0) == 0; }, kUpdateMs)) << Status();
    if (c.rowsAfter > 0) {
        // The tablets still there are listed again, each with how its update ended.
        EXPECT_TRUE(WaitForRows(c.rowsAfter)) << ListRowCount(List());
        for (int row = 0; row < c.rowsAfter; ++row) {
            EXPECT_TRUE(
                WaitFor([&] { return ListCell(List(), row, 3) == kTextBurnSuccess; }, kStepMs))
                << "row " << row << ": " << ListCell(List(), row, 3);
            EXPECT_TRUE(WaitFor([&] { return ListCell(List(), row, 4).empty(); }, kStepMs))
                << "row " << row << " still " << ListCell(List(), row, 4);
        }
        EXPECT_EQ(OuterHeight(), kMainWindowHeight + BenchExtraHeight(c.rowsAfter));
        // The row picked before stays picked.
        for (int row = 0; row < c.rowsAfter; ++row) {
            EXPECT_EQ(ListRowSelected(List(), row), row == 0) << "row " << row;
        }
    } else {
        // One tablet left: the window is as it is with one.
        EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(List()); }, kStepMs));
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(m_window, IDC_UPDATEALL)));
        EXPECT_TRUE(WaitFor([&] { return OuterHeight() == kMainWindowHeight; }, kStepMs))
            << OuterHeight();
    }
    EXPECT_TRUE(UpdateEnabled());
    EXPECT_EQ(FindDialog(Pid(), kAppName), nullptr);
    CloseAndExpect(kExitSuccess);

    for (int k = 1; k <= c.tablets; ++k) {
        if (k != c.left) ExpectTablet(state, k, true);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bench, MainWindowAll,
    testing::Values(
        AllCase{"ThreeTablets", 3, "", 0, "3 of 3 tablets updated (Burn success.).", 3},
        AllCase{"TheSecondOfThreeLeaves", 3, ",vanish_after@2=20", 2, "2 of 3 tablets updated", 2},
        AllCase{"TheSecondOfTwoLeaves", 2, ",vanish_after@2=20", 2, "1 of 2 tablets updated", 0}),
    [](const testing::TestParamInfo<AllCase>& info) { return info.param.name; });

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

// The question is about tablets being written: once "Update all" has ended while it was open,
// it goes away by itself, and the window stays to show how the update ended.
TEST_F(MainWindow, TheCloseQuestionGoesOnceTheUpdateHasEnded) {
    // Programming of a few seconds: long enough to ask, short enough to wait for.
    Open("tablets=2,boot_delay_ms=0,program_ms=3");
    ASSERT_TRUE(WaitForRows(2)) << ListRowCount(List());
    Press(m_window, IDC_UPDATEALL);
    ASSERT_TRUE(WaitFor([&] { return ListCell(List(), 1, 4).rfind("writing", 0) == 0; }, kUpdateMs))
        << ListCell(List(), 1, 4);
    PostMessageA(m_window, WM_CLOSE, 0, 0);
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = FindDialog(Pid(), kAppName)) != nullptr; }, kStepMs));
    EXPECT_TRUE(Contains(BoxText(box), "Close anyway?"));
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(box); }, kUpdateMs)) << "the question stayed";
    EXPECT_TRUE(IsWindow(m_window));
    EXPECT_TRUE(
        WaitFor([&] { return Status() == "2 of 2 tablets updated (Burn success.)."; }, kStepMs))
        << Status();
    // Nothing is written now: the window closes without asking.
    CloseAndExpect(kExitSuccess);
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
