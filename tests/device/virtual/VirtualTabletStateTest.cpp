// The virtual tablet between runs of the program: where it comes up, what it saves (above all,
// the mode it will be found in next time), and an update cut short by one run and finished by
// the next.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "StateFolder.h"
#include "TabletFixture.h"
#include "TabletLink.h"
#include "base/Crc16.h"
#include "device/virtual/TabletStateFile.h"

namespace {

using std::chrono::milliseconds;

const Bytes kData{0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x04, 0x10, 0x00,
                  0x55, 0xAA, 0x10, 0x02, 0x03, 0x7F, 0x80, 0x00};

// One PROGRAM_FLASH frame with kData at 0x1D000000 + `offset`.
Bytes ProgramAt(std::uint16_t offset) {
    return ProgramRequest({Linear(0x1D00), Record(offset, 0, kData)});
}

// A tablet built the way the program builds it: Create() reads options.statePath.
std::unique_ptr<CVirtualTabletPlatform> CreateTablet(const std::string& text) {
    CVirtualTabletOptions options;
    EXPECT_EQ(ParseVirtualTabletOptions(text, options).Text(), "") << text;
    auto platform = CVirtualTabletPlatform::Create(options);
    EXPECT_EQ(platform.Error().Text(), "") << text;
    return std::move(platform.Value());
}

// Reads the state file: Loaded or Missing; a damaged file fails the test with its error (and
// reads as Missing).
ETabletStateRead ReadState(const std::string& path, CTabletState& state) {
    const CResult<ETabletStateRead> read = ReadTabletStateFile(path, state);
    EXPECT_EQ(read.Error().Text(), "") << path;
    return read.Failed() ? ETabletStateRead::Missing : read.Value();
}

[[nodiscard]] bool Answers(CVirtualTabletPlatform& platform, const Bytes& request,
                           const Bytes& answer) {
    CTabletLink link(platform);
    return link.Open(":boot&") && link.Transact(request) == answer;
}

[[nodiscard]] bool SendsAndLeaves(CVirtualTabletPlatform& platform, const Bytes& request) {
    CTabletLink link(platform);
    return link.Open(":boot&") && link.Send(request) &&
           platform.WaitForMode(EVirtualTabletMode::Off, kBusBound);
}

using CStep = std::function<bool(CVirtualTabletPlatform&)>;

const CStep kSwitch = [](CVirtualTabletPlatform& p) { return SwitchToBootLoader(p); };
// The switch request alone, for a tablet that is slow to come back or never does.
const CStep kRequestSwitch = [](CVirtualTabletPlatform& p) {
    return RequestSwitch(p) && p.Mode() == EVirtualTabletMode::Off;
};
const CStep kErase = [](CVirtualTabletPlatform& p) { return Answers(p, {2}, {2}); };
const CStep kProgram = [](CVirtualTabletPlatform& p) { return Answers(p, ProgramAt(0), {3}); };
// RUN_APPLICATION: the tablet leaves, and with a short boot delay comes back at once.
const CStep kRunAndReturn = [](CVirtualTabletPlatform& p) {
    CTabletLink link(p);
    return link.Open(":boot&") && link.Send({5}) &&
           p.WaitForMode(EVirtualTabletMode::Application, kBusBound);
};
const CStep kRunStillAway = [](CVirtualTabletPlatform& p) { return SendsAndLeaves(p, {5}); };
// With vanish_after, the next PROGRAM_FLASH frame unplugs the tablet.
const CStep kVanish = [](CVirtualTabletPlatform& p) { return SendsAndLeaves(p, ProgramAt(0x10)); };

struct CSavedModeCase {
    const char* name;
    const char* options;
    std::vector<CStep> steps;
    milliseconds settleBound;  // 0 when a return to the bus is still due at the end
    EVirtualTabletMode saved;
    bool startable;
};

TEST(VirtualTabletState, SavesTheModeTheTabletWillBeFoundInNextTime) {
    const auto app = EVirtualTabletMode::Application;
    const auto boot = EVirtualTabletMode::BootLoader;
    const milliseconds settle = CVirtualTabletPlatform::kSaveSettleBound;
    const milliseconds now{0};
    const CSavedModeCase cases[] = {
        // A new tablet this run never touched: no file is made.
        {"left alone", "boot_delay_ms=1", {}, settle, EVirtualTabletMode::Off, true},
        {"in the boot loader, nothing erased", "boot_delay_ms=1", {kSwitch}, settle, boot, true},
        {"erased and never started",
         "boot_delay_ms=1",
         {kSwitch, kErase, kProgram},
         settle,
         boot,
         false},
        {"updated and started",
         "boot_delay_ms=1",
         {kSwitch, kErase, kProgram, kRunAndReturn},
         settle,
         app,
         true},
        {"started and still on its way back",
         "boot_delay_ms=60000,start_in_boot=1",
         {kErase, kProgram, kRunStillAway},
         now,
         app,
         true},
        {"switch requested, boot loader still on its way",
         "boot_delay_ms=60000",
         {kRequestSwitch},
         now,
         boot,
         true},
        {"unplugged after an erase",
         "boot_delay_ms=1,vanish_after=1",
         {kSwitch, kErase, kProgram, kVanish},
         settle,
         boot,
         false},
        {"unplugged before any erase",
         "boot_delay_ms=1,vanish_after=0",
         {kSwitch, kVanish},
         settle,
         app,
         true},
        {"never came back from the switch", "never_boot=1", {kRequestSwitch}, settle, app, true},
    };
    for (const auto& c : cases) {
        CStateFolder folder;
        ASSERT_TRUE(folder.Made());
        const std::string path = folder.Path("tablet.state");
        auto platform = CreateTablet(JoinOptions(c.options, "erase_ms=0,state=" + path));
        ASSERT_NE(platform, nullptr) << c.name;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            ASSERT_TRUE(c.steps[i](*platform)) << c.name << ", step " << i;
        }
        ASSERT_EQ(platform->SaveState(c.settleBound).Text(), "") << c.name;
        CTabletState state;
        if (c.saved == EVirtualTabletMode::Off) {
            EXPECT_EQ(ReadState(path, state), ETabletStateRead::Missing) << c.name;
            continue;
        }
        ASSERT_EQ(ReadState(path, state), ETabletStateRead::Loaded) << c.name;
        EXPECT_EQ(state.mode, c.saved) << c.name;
        EXPECT_EQ(state.startable, c.startable) << c.name;
    }
}

struct CStartCase {
    const char* name;
    const char* options;
    EVirtualTabletMode saved;  // Off: no state file yet
    EVirtualTabletMode comesUp;
    std::size_t interfaces;
};

TEST(VirtualTabletState, ComesUpWhereTheStateFileAndTheOptionsSay) {
    const auto off = EVirtualTabletMode::Off;
    const auto app = EVirtualTabletMode::Application;
    const auto boot = EVirtualTabletMode::BootLoader;
    const CStartCase cases[] = {
        {"no file yet", "", off, app, 3},
        {"no file yet, start_in_boot", "start_in_boot=1", off, boot, 1},
        {"saved in the boot loader", "", boot, boot, 1},
        {"saved in application mode", "", app, app, 3},
        {"start_in_boot over a saved application", "start_in_boot=1", app, boot, 1},
        {"absent over everything", "absent=1,start_in_boot=1", boot, off, 0},
    };
    for (const auto& c : cases) {
        CStateFolder folder;
        ASSERT_TRUE(folder.Made());
        const std::string path = folder.Path("tablet.state");
        if (c.saved != off) {
            ASSERT_EQ(WriteTabletStateFile(path, PatternState(c.saved, true)).Text(), "");
        }
        auto platform = CreateTablet(JoinOptions(c.options, "state=" + path));
        ASSERT_NE(platform, nullptr) << c.name;
        EXPECT_EQ(platform->Mode(), c.comesUp) << c.name;
        EXPECT_EQ(Enumerate(*platform).size(), c.interfaces) << c.name;
    }
}

TEST(VirtualTabletState, TheSavedFlashIsWhatTheTabletHolds) {
    CStateFolder folder;
    ASSERT_TRUE(folder.Made());
    const std::string path = folder.Path("tablet.state");
    const CTabletState saved = PatternState(EVirtualTabletMode::BootLoader, false);
    ASSERT_EQ(WriteTabletStateFile(path, saved).Text(), "");
    auto platform = CreateTablet("state=" + path);
    ASSERT_NE(platform, nullptr);

    Bytes head(64);
    platform->ReadFlash(0x9D000000, head.data(), 64);
    EXPECT_EQ(head, Bytes(saved.flash.begin(), saved.flash.begin() + 64));
    Bytes tail(16);
    platform->ReadFlash(0x1D4FFFF0, tail.data(), 16);
    EXPECT_EQ(tail, Bytes(saved.flash.end() - 16, saved.flash.end()));
    // The boot loader's own CRC sees the same bytes.
    const std::uint16_t crc = Crc16(saved.flash.data(), 4096);
    EXPECT_TRUE(
        Answers(*platform, ReadCrcRequest(0x9D000000, 4096),
                {4, static_cast<std::uint8_t>(crc & 0xFF), static_cast<std::uint8_t>(crc >> 8)}));
}

TEST(VirtualTabletState, ASecondRunWithTheSameStateFinishesAnInterruptedUpdate) {
    CStateFolder folder;
    ASSERT_TRUE(folder.Made());
    const std::string state = "erase_ms=0,boot_delay_ms=1,state=" + folder.Path("tablet.state");
    {
        // First run: erased, one frame written, then the tablet is pulled out.
        auto platform = CreateTablet(state + ",vanish_after=1");
        ASSERT_NE(platform, nullptr);
        ASSERT_TRUE(kSwitch(*platform));
        ASSERT_TRUE(kErase(*platform));
        ASSERT_TRUE(kProgram(*platform));
        ASSERT_TRUE(kVanish(*platform));
        ASSERT_EQ(platform->SaveState().Text(), "");
    }
    {
        // Second run: the tablet is found in its boot loader with the half-written flash.
        auto platform = CreateTablet(state);
        ASSERT_NE(platform, nullptr);
        ASSERT_EQ(platform->Mode(), EVirtualTabletMode::BootLoader);
        Bytes flash(32);
        platform->ReadFlash(0x1D000000, flash.data(), 32);
        Bytes expected = kData;
        expected.resize(32, 0xFF);
        EXPECT_EQ(flash, expected);

        ASSERT_TRUE(Answers(*platform, {1}, {1, 1, 2}));
        ASSERT_TRUE(kErase(*platform));
        ASSERT_TRUE(kProgram(*platform));
        ASSERT_TRUE(Answers(*platform, ProgramAt(0x10), {3}));
        ASSERT_TRUE(kRunAndReturn(*platform));
        ASSERT_EQ(platform->SaveState().Text(), "");
    }
    CTabletState finished;
    ASSERT_EQ(ReadState(folder.Path("tablet.state"), finished), ETabletStateRead::Loaded);
    EXPECT_EQ(finished.mode, EVirtualTabletMode::Application);
    EXPECT_TRUE(finished.startable);
    Bytes expected = kData;
    expected.insert(expected.end(), kData.begin(), kData.end());
    EXPECT_EQ(Bytes(finished.flash.begin(), finished.flash.begin() + 32), expected);
    EXPECT_EQ(finished.flash[32], 0xFF);
}

// A run that read the tablet and sent it nothing leaves the file as it finds it at its end, even
// when another run has written it meanwhile; a run that sent anything writes it.
TEST(VirtualTabletState, AnUntouchedTabletIsNotWrittenBack) {
    CStateFolder folder;
    ASSERT_TRUE(folder.Made());
    const std::string path = folder.Path("tablet.state");
    const std::string state = "erase_ms=0,boot_delay_ms=1,state=" + path;
    {
        // A fresh tablet, as a run that touched it leaves it.
        CTabletState fresh;
        fresh.flash.assign(kTabletFlashSize, 0xFF);
        ASSERT_EQ(WriteTabletStateFile(path, fresh).Text(), "");
    }
    for (const bool touched : {false, true}) {
        auto idle = CreateTablet(state);
        ASSERT_NE(idle, nullptr);
        if (touched) ASSERT_TRUE(kSwitch(*idle));
        // Meanwhile another run erases the tablet: its firmware can no longer start.
        CTabletState other;
        ASSERT_EQ(ReadState(path, other), ETabletStateRead::Loaded);
        ASSERT_TRUE(other.startable);
        other.startable = false;
        ASSERT_EQ(WriteTabletStateFile(path, other).Text(), "");
        ASSERT_EQ(idle->SaveState().Text(), "");
        CTabletState found;
        ASSERT_EQ(ReadState(path, found), ETabletStateRead::Loaded);
        EXPECT_EQ(found.startable, touched) << "touched " << touched;
        other.startable = true;  // as before, for the next case
        ASSERT_EQ(WriteTabletStateFile(path, other).Text(), "");
    }
}

TEST(VirtualTabletState, ADamagedStateFileBuildsNoTablet) {
    CStateFolder folder;
    ASSERT_TRUE(folder.Made());
    const std::string path = folder.Path("tablet.state");
    ASSERT_TRUE(WriteBytes(path, {'n', 'o', 't', ' ', 'a', ' ', 't', 'a', 'b', 'l', 'e', 't'}));
    CVirtualTabletOptions options;
    ASSERT_EQ(ParseVirtualTabletOptions("state=" + path, options).Text(), "");
    const auto created = CVirtualTabletPlatform::Create(options);
    EXPECT_TRUE(created.Failed());
    EXPECT_EQ(created.Value(), nullptr);
    const std::string& error = created.Error().Text();
    EXPECT_NE(error.find("'" + path + "'"), std::string::npos) << error;
    EXPECT_NE(error.find("wrong magic"), std::string::npos) << error;
}

TEST(VirtualTabletState, AStateThatCannotBeSavedIsReported) {
    CStateFolder folder;
    ASSERT_TRUE(folder.Made());
    const std::string path = folder.Path("missing/tablet.state");
    auto platform = CreateTablet("boot_delay_ms=1,state=" + path);
    ASSERT_NE(platform, nullptr);
    ASSERT_TRUE(kSwitch(*platform));  // changed: it is to be saved
    const CError error = platform->SaveState();
    EXPECT_TRUE(error.Failed());
    EXPECT_NE(error.Text().find("'" + path + "'"), std::string::npos) << error.Text();
}

}  // namespace
