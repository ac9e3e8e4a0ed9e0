// The update workflow against a recording view, the real engine and a scripted bus.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DeniedRemedy.h"
#include "PressPump.h"
#include "RecordingView.h"
#include "WorkflowRig.h"
#include "app/ReplyWatchdog.h"
#include "app/StatusTexts.h"
#include "app/UpdateWorkflow.h"
#include "image/ProductImage.h"
#include "imagelib/Tolvane.h"
#include "tests/device/WaitUntil.h"
#include "tests/image/DebugCapture.h"
#include "tests/mock/FakeClock.h"
#include "tests/mock/RecordingNotifyTarget.h"
#include "tests/mock/ScriptedHidBus.h"
#include "tests/protocol/BootEngineTestPeer.h"

namespace {

// --- the search ---

struct NoDeviceCase {
    const char* name;
    std::vector<ScriptedInterface> nodes;
    std::vector<ProductRecord> products;
    const char* adviceMentions;
};

class NoDevice : public testing::TestWithParam<NoDeviceCase> {};

TEST_P(NoDevice, EmptiesStatusEnablesButtonWarnsAndNeverConnects) {
    Rig rig(GetParam().nodes, GetParam().products);
    rig.Press();
    EXPECT_EQ(rig.view.Of("status"), (Strings{kTextFindDevice, ""}));
    EXPECT_EQ(rig.view.Of("button"), (Strings{"0", "1"}));
    EXPECT_EQ(rig.view.Of("warning"), (Strings{kTextNoDeviceBox}));
    EXPECT_NE(rig.view.LastDetail().find(GetParam().adviceMentions), std::string::npos)
        << rig.view.LastDetail();
    EXPECT_EQ(rig.workflow.Selected(), -1);
    EXPECT_EQ(rig.workflow.ConnectCalls(), 0);
    EXPECT_EQ(rig.bus.SwitchRequests(), 0);
    EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::NoDevice);
}

INSTANTIATE_TEST_SUITE_P(
    Search, NoDevice,
    testing::Values(NoDeviceCase{"NoTabletOnTheBus", {}, {ShippedProduct()}, "Plug the tablet"},
                    NoDeviceCase{"NoProductConfigured", {BootNode(Always)}, {}, "Plug the tablet"},
                    NoDeviceCase{"OtherInterfaceOnly",
                                 {Interface("/dev/fake/usb1-1#mi_01", 0x1209, 7, 1)},
                                 {ShippedProduct()},
                                 "Plug the tablet"},
                    NoDeviceCase{"NodeDenied",
                                 {BootNode(Always, HidOpenError::Denied)},
                                 {ShippedProduct()},
                                 kBootPath},
                    NoDeviceCase{"NodeDeniedNamesTheRule",
                                 {BootNode(Always, HidOpenError::Denied)},
                                 {ShippedProduct()},
                                 kDeniedRemedyMention}),
    [](const testing::TestParamInfo<NoDeviceCase>& info) { return std::string(info.param.name); });

// --- the connect step ---

TEST(Connect, BootLoaderNeverOpensAfterTwentyAttemptsTwoHundredMsApart) {
    Rig rig({BootNode(OnlyAtTheSearch)});
    rig.Press();
    EXPECT_EQ(rig.bus.SwitchRequests(), 1);
    EXPECT_EQ(rig.workflow.ConnectCalls(), 20);
    // The search at once, the first attempt at once after the switch request, every later one
    // 200 ms after the one before, and 200 ms after the last the ending.
    EXPECT_EQ(rig.StepWaits(), Strings(20, "200"));
    EXPECT_EQ(rig.view.Of("status"),
              (Strings{kTextFindDevice, kTextBootloaderMode, kTextNoBootLoader}));
    EXPECT_EQ(rig.view.Of("button"), (Strings{"0", "1"}));
    EXPECT_EQ(rig.view.Of("warning"), (Strings{kTextNoBootLoader}));
    EXPECT_NE(rig.view.LastDetail().find("fourth to sixth numbers"), std::string::npos);
    EXPECT_FALSE(rig.TickShowsProgress());
    EXPECT_FALSE(rig.workflow.Busy());
    EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::NoBootLoader);
}

TEST(Connect, BootLoaderNodeDeniedSaysWhichNodeAndHowToFixIt) {
    // Found by the search, then back in boot-loader mode on a node the user may not open.
    ScriptedInterface tablet = BootNode(OnlyAtTheSearch);
    tablet.listed.node = "/dev/fake/tablet#mi_00";
    ScriptedInterface boot = BootNode([](int n) { return n > 1; }, HidOpenError::Denied);
    Rig rig({tablet, boot});
    rig.Press();
    EXPECT_EQ(rig.view.Status(), kTextNoBootLoader);
    EXPECT_EQ(rig.view.Of("warning"), (Strings{kTextNoBootLoader}));
    EXPECT_NE(rig.view.LastDetail().find(kBootPath), std::string::npos);
    EXPECT_NE(rig.view.LastDetail().find(kDeniedRemedyMention), std::string::npos);
}

TEST(Connect, SwitchRequestThatCannotBeSentEndsAtOnceSayingWhichNodeAndWhy) {
    // The tablet stays in application mode, where it shows the same IDs: connecting would find
    // it and erase nothing but time. The ending names the node, the reason and the rule.
    Rig rig({BootNode(Always)});
    rig.bus.SetSwitchNotSent({"/dev/bus/usb/001/004", HidOpenError::Denied, std::strerror(EACCES)});
    rig.Press();
    EXPECT_EQ(rig.bus.SwitchRequests(), 0);
    EXPECT_EQ(rig.workflow.ConnectCalls(), 0);
    EXPECT_EQ(rig.view.Of("status"), (Strings{kTextFindDevice, kTextSwitchNotSent}));
    EXPECT_EQ(rig.view.Of("warning"), (Strings{kTextSwitchNotSent}));
    const std::string detail = rig.view.LastDetail();
    EXPECT_NE(detail.find("/dev/bus/usb/001/004: Permission denied"), std::string::npos);
    EXPECT_NE(detail.find(kDeniedRemedyMention), std::string::npos);
    EXPECT_FALSE(rig.engine.Device().IsOpen());
    EXPECT_FALSE(rig.workflow.Busy());
    EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::NoBootLoader);
}

TEST(Connect, SucceedsAtTheFifthAttemptAndBeginsTheUpdateAtOnce) {
    // Enumeration 1 is the search; attempts 1 to 4 find nothing, attempt 5 is enumeration 6.
    Rig rig({BootNode([](int n) { return n == 1 || n >= 6; })});
    rig.Press();
    EXPECT_EQ(rig.workflow.ConnectCalls(), 5);
    EXPECT_EQ(rig.StepWaits(), Strings(4, "200"));
    EXPECT_EQ(rig.view.Of("status"), (Strings{kTextFindDevice, kTextBootloaderMode, kTextBurning}));
    EXPECT_EQ(rig.view.Of("button"), (Strings{"0"}));
    EXPECT_TRUE(rig.TickShowsProgress());
    EXPECT_TRUE(rig.workflow.Busy());
    EXPECT_EQ(rig.workflow.Selected(), -1);
    EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::None);
    // Nothing is erased before the boot loader has answered READ_BOOT_INFO.
    EXPECT_FALSE(rig.workflow.Updating());
    EXPECT_EQ(rig.QueuedTotal(), kReadBootInfoTries);
    const std::uint8_t version[2] = {1, 2};
    rig.workflow.OnBootReply(READ_BOOT_INFO, version);
    EXPECT_TRUE(rig.workflow.Updating());
    EXPECT_EQ(rig.QueuedTotal(), kUpdateCommandTries);  // ERASE_FLASH
    // A second answer to a retransmission of READ_BOOT_INFO does not erase again.
    const std::uint32_t composed = rig.engine.PendingCommand().serial;
    rig.workflow.OnBootReply(READ_BOOT_INFO, version);
    EXPECT_EQ(rig.engine.PendingCommand().serial, composed);
}

TEST(Connect, NoImageForTheProductStopsBeforeTheSwitchRequest) {
    Rig rig({BootNode(Always)}, {ProductWithoutImage()});
    rig.Press();
    EXPECT_EQ(rig.view.Of("status"), (Strings{kTextFindDevice, kTextNoImage}));
    EXPECT_EQ(rig.view.Of("button"), (Strings{"0", "1"}));
    EXPECT_FALSE(rig.TickShowsProgress());
    EXPECT_FALSE(rig.workflow.Updating());
    EXPECT_EQ(rig.workflow.Selected(), -1);
    EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::NoImage);
    // The tablet was not sent to its boot loader for nothing, and heard nothing at all.
    EXPECT_EQ(rig.bus.SwitchRequests(), 0);
    EXPECT_EQ(rig.workflow.ConnectCalls(), 0);
    EXPECT_EQ(rig.bus.ReportsWritten(), 0);
    EXPECT_FALSE(rig.engine.Device().IsOpen());
}

TEST(Connect, PressesWhileBusyAreIgnoredAndNothingRunsAfterwards) {
    // Clicks queued while the tablet restarts (never, here) start nothing once the press ends.
    Rig rig({BootNode(OnlyAtTheSearch)});
    rig.workflow.OnOneKeyUpdate();
    while (rig.workflow.StepRunning()) {
        rig.workflow.OnOneKeyUpdate();
        ASSERT_TRUE(rig.pump.DeliverNext());
    }
    EXPECT_FALSE(rig.workflow.StepRunning());
    EXPECT_EQ(rig.bus.SwitchRequests(), 1);
    EXPECT_EQ(rig.workflow.ConnectCalls(), 20);
    EXPECT_EQ(rig.view.Of("status"),
              (Strings{kTextFindDevice, kTextBootloaderMode, kTextNoBootLoader}));
    EXPECT_EQ(rig.view.Of("button"), (Strings{"0", "1"}));
    EXPECT_EQ(rig.view.Of("warning"), (Strings{kTextNoBootLoader}));  // one ending only
}

TEST(Connect, PressedAgainAfterAnEndingSearchesAfreshAndConnectsAgain) {
    Rig rig({BootNode(Always)});
    // Each press: the search, the connect attempt, and its look for the firmware's interfaces.
    rig.Press();
    ASSERT_EQ(rig.bus.Enumerations(), 3);
    rig.workflow.OnBootNoReply(READ_BOOT_INFO);  // the first update ends
    rig.Press();
    EXPECT_EQ(rig.bus.Enumerations(), 6);
    EXPECT_EQ(rig.bus.SwitchRequests(), 2);
    EXPECT_EQ(rig.workflow.ConnectCalls(), 2);
    EXPECT_EQ(rig.view.Status(), kTextBurning);
}

// The tablet answered the switch request but its firmware is still on the bus: the interface
// with the boot loader's identity may be the firmware's own, so connecting waits until the
// firmware's other interfaces have gone, and nothing is sent before.
struct RestartCase {
    const char* name;
    std::function<bool(int)> firmwareSiblingPresentAt;
    int connectCalls;
    UpdateOutcome outcome;
};

class LateRestart : public testing::TestWithParam<RestartCase> {};

TEST_P(LateRestart, ConnectsOnlyOnceTheFirmwareHasLeftTheBus) {
    ScriptedInterface sibling = BootNode(GetParam().firmwareSiblingPresentAt);
    sibling.listed.node =
        std::string(kBootPath).replace(std::string(kBootPath).find("mi_00"), 5, "mi_01");
    sibling.listed.interfaceNumber = 1;
    Rig rig({BootNode(Always), sibling});
    rig.Press();
    EXPECT_EQ(rig.bus.SwitchRequests(), 1);
    EXPECT_EQ(rig.workflow.ConnectCalls(), GetParam().connectCalls);
    EXPECT_EQ(rig.workflow.Outcome(), GetParam().outcome);
    if (GetParam().outcome == UpdateOutcome::NoBootLoader) {
        EXPECT_EQ(rig.bus.ReportsWritten(), 0);
        EXPECT_FALSE(rig.engine.Device().IsOpen());
    } else {
        EXPECT_EQ(rig.QueuedTotal(), kReadBootInfoTries);
        EXPECT_FALSE(rig.workflow.Updating());
    }
}

// Enumerations: 1 the search; then each attempt opens (one) and, when it opened, looks for
// the firmware's interfaces (one more).
INSTANTIATE_TEST_SUITE_P(
    Connect, LateRestart,
    testing::Values(RestartCase{"GoneAtTheSecondAttempt", [](int n) { return n <= 4; }, 2,
                                UpdateOutcome::None},
                    RestartCase{"NeverGone", Always, kConnectAttempts, UpdateOutcome::NoBootLoader},
                    RestartCase{"GoneBeforeTheFirst", OnlyAtTheSearch, 1, UpdateOutcome::None}),
    [](const testing::TestParamInfo<RestartCase>& info) { return info.param.name; });

DeviceChangeNotice Removal(const char* path);
bool GoneAfterConnecting(int n);

// The interface connected to leaves the bus before READ_BOOT_INFO was answered: it was the
// firmware's, restarting. Nothing was erased, so connecting goes on, and the boot loader that
// comes back is updated.
TEST(Connect, GoneBeforeTheBootLoaderAnsweredConnectsAgain) {
    // Enumerations: 1 the search, 2 and 3 the first connect, 4 the presence check of the
    // removal notice, then the next attempt (5, 6).
    Rig rig({BootNode([](int n) { return n != 4; })});
    rig.Press();
    ASSERT_EQ(rig.workflow.ConnectCalls(), 1);
    EXPECT_TRUE(rig.workflow.OnDeviceChange(Removal(kBootPath)));
    ASSERT_TRUE(rig.pump.DeliverNext());  // the presence check: gone
    EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::None);
    EXPECT_TRUE(rig.view.Of("warning").empty());
    ASSERT_TRUE(rig.workflow.StepRunning());
    ASSERT_TRUE(rig.pump.DeliverNext());  // the next attempt
    EXPECT_EQ(rig.workflow.ConnectCalls(), 2);
    EXPECT_TRUE(rig.engine.Device().IsOpen());
    EXPECT_EQ(rig.QueuedTotal(), kReadBootInfoTries);
    const std::uint8_t version[2] = {1, 2};
    rig.workflow.OnBootReply(READ_BOOT_INFO, version);
    EXPECT_TRUE(rig.workflow.Updating());
    EXPECT_EQ(rig.QueuedTotal(), kUpdateCommandTries);  // ERASE_FLASH
}

// Gone before its boot loader answered and never back: unplugged, with the firmware unchanged.
TEST(Connect, GoneBeforeTheBootLoaderAnsweredAndNeverBackIsUnplugged) {
    Rig rig({BootNode([](int n) { return n <= 3; })});
    rig.Press();
    ASSERT_EQ(rig.workflow.ConnectCalls(), 1);
    EXPECT_TRUE(rig.workflow.OnDeviceChange(Removal(kBootPath)));
    ASSERT_TRUE(rig.pump.Settle());
    EXPECT_EQ(rig.workflow.ConnectCalls(), kConnectAttempts);
    EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::Unplugged);
    EXPECT_EQ(rig.view.Of("warning"), (Strings{kTextUnpluggedBeforeErase}));
    EXPECT_FALSE(rig.workflow.Updating());
}

TEST(Connect, ReadBootInfoUnansweredEndsWithNothingErased) {
    Rig rig({BootNode(Always)});
    rig.Press();
    rig.workflow.OnBootNoReply(READ_BOOT_INFO);
    EXPECT_EQ(rig.view.Status(), kTextNoResponseReadBootInfo);
    EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::NoResponse);
    EXPECT_FALSE(rig.workflow.Updating());
    EXPECT_EQ(rig.QueuedTotal(), kReadBootInfoTries);  // never ERASE_FLASH
    EXPECT_NE(rig.view.LastDetail().find("nothing was erased"), std::string::npos)
        << rig.view.LastDetail();
}

// --- the window thread never waits on the device ---

// Holds the bus's enumeration number `at` until opened; says when one is held.
class EnumerationLatch {
public:
    explicit EnumerationLatch(int at) : m_at(at) {}
    ~EnumerationLatch() { Open(); }
    void operator()(int n) {
        if (n != m_at) return;
        std::unique_lock lock(m_mutex);
        m_held = true;
        m_changed.notify_all();
        // Bounded, so that a press that waited for the bus on the test's thread fails instead
        // of hanging.
        m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_open; });
    }
    bool WaitUntilHeld() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_held; });
    }
    void Open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    const int m_at;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_open = false;
};

struct StuckBusCase {
    const char* name;
    int heldEnumeration;  // 1: the search; 2: the first connect attempt
    Strings statuses;     // shown while it is held
    int switchRequests;
};

class StuckBus : public testing::TestWithParam<StuckBusCase> {};

// The bus does not answer an enumeration: the press waits on the runner, while the window thread
// goes on with its ticks, the progress and a close, which ends the press at once. When the bus
// answers at last, the runner sends nothing more and closes the device.
TEST_P(StuckBus, TheWindowThreadGoesOnAndAClosingEndsThePressAtOnce) {
    Rig rig({BootNode(Always)});
    EnumerationLatch latch(GetParam().heldEnumeration);
    rig.bus.SetEnumerationGate([&](int n) { latch(n); });
    rig.workflow.OnOneKeyUpdate();
    if (GetParam().heldEnumeration > 1) {
        ASSERT_TRUE(rig.pump.Until([&] {
            return rig.bus.Enumerations() > 0 && rig.workflow.StepRunning() &&
                   rig.view.Status() == kTextBootloaderMode;
        }));
    }
    ASSERT_TRUE(latch.WaitUntilHeld());

    // Ticks, a progress query and a close, all on this thread while the bus holds the runner.
    ASSERT_TRUE(rig.workflow.StepRunning());
    for (int tick = 0; tick < 3; ++tick) rig.workflow.OnTick();
    EXPECT_TRUE(rig.view.Of("progress").empty());  // no update has begun
    EXPECT_EQ(rig.Progress(), std::make_pair(-1, -1));
    EXPECT_EQ(rig.view.Of("status"), GetParam().statuses);
    rig.workflow.Abandon();
    EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::Interrupted);
    EXPECT_EQ(rig.view.Status(), kTextInterrupted);
    EXPECT_EQ(rig.view.Of("warning"), (Strings{kTextInterrupted}));
    EXPECT_EQ(rig.view.LastDetail(), kAdviceInterruptedBeforeErase);
    EXPECT_EQ(rig.view.Of("button"), (Strings{"0", "1"}));
    EXPECT_FALSE(rig.workflow.Busy());

    latch.Open();
    ASSERT_TRUE(rig.pump.Settle());
    EXPECT_FALSE(rig.engine.Device().IsOpen());
    EXPECT_EQ(rig.bus.SwitchRequests(), GetParam().switchRequests);
    EXPECT_EQ(rig.bus.ReportsWritten(), 0);
    EXPECT_EQ(rig.workflow.ConnectCalls(), 0);
    EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::Interrupted);
    EXPECT_EQ(rig.view.Of("warning"), (Strings{kTextInterrupted}));  // one ending only
}

INSTANTIATE_TEST_SUITE_P(
    WindowThread, StuckBus,
    testing::Values(StuckBusCase{"InTheSearch", 1, {kTextFindDevice}, 0},
                    StuckBusCase{
                        "InTheConnectAttempt", 2, {kTextFindDevice, kTextBootloaderMode}, 1}),
    [](const testing::TestParamInfo<StuckBusCase>& info) { return std::string(info.param.name); });

// --- one program per tablet ---

TEST(TabletHold, OneHolderPerKeyUntilReleased) {
    const std::string key = UniqueHoldKey("hold");
    CTabletHold first;
    CTabletHold second;
    std::string holder = "stale";
    ASSERT_TRUE(first.Take(key, holder));
    EXPECT_EQ(holder, "");
    EXPECT_TRUE(first.Take(key, holder));  // taken again by its holder: still held
    EXPECT_TRUE(second.Take("", holder));  // nothing shared: nothing to hold
#ifdef _WIN32
    GTEST_SKIP() << "the Windows hold is not made yet";
#else
    EXPECT_FALSE(second.Take(key, holder));
    EXPECT_NE(holder.find("process " + std::to_string(::getpid())), std::string::npos) << holder;
    EXPECT_TRUE(second.Take(key + " other", holder));  // another tablet
    first.Release();
    EXPECT_TRUE(second.Take(key, holder));
    EXPECT_EQ(second.Key(), key);
#endif
}

TEST(TabletHold, ASecondWorkflowOnAHeldTabletSendsNothingAndSaysWhoHoldsIt) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows hold is not made yet";
#else
    const std::string key = UniqueHoldKey("workflow");
    Rig first({BootNode(Always)});
    Rig second({BootNode(Always)});
    first.bus.SetHoldKey(key);
    second.bus.SetHoldKey(key);
    first.PressUntilErasing();
    ASSERT_TRUE(first.workflow.Updating());

    second.Press();
    EXPECT_EQ(second.workflow.Outcome(), UpdateOutcome::TabletHeld);
    EXPECT_EQ(ExitStatusOf(second.workflow.Outcome()), 13);
    EXPECT_EQ(second.bus.SwitchRequests(), 0);
    EXPECT_EQ(second.bus.ReportsWritten(), 0);
    EXPECT_EQ(second.workflow.ConnectCalls(), 0);
    EXPECT_FALSE(second.engine.Device().IsOpen());
    EXPECT_EQ(second.view.Of("button"), (Strings{"0", "1"}));
    const std::string process = "process " + std::to_string(::getpid());
    EXPECT_NE(second.view.Status().find(process), std::string::npos) << second.view.Status();
    EXPECT_NE(second.view.LastDetail().find(process), std::string::npos);

    // The first update ends "No Response", but its worker goes on listening for a late reply:
    // the first window still owns the tablet, and the second is still refused.
    first.workflow.OnBootNoReply(ERASE_FLASH);
    EXPECT_EQ(first.workflow.Hold().Key(), key);
    second.Press();
    EXPECT_EQ(second.workflow.Outcome(), UpdateOutcome::TabletHeld);
    EXPECT_EQ(second.bus.SwitchRequests(), 0);
    // The first window closes: its worker stops, its device closes, then the tablet is free.
    first.workflow.Shutdown();
    EXPECT_FALSE(first.engine.Device().IsOpen());
    EXPECT_EQ(first.workflow.Hold().Key(), "");
    second.Press();
    EXPECT_EQ(second.bus.SwitchRequests(), 1);
    EXPECT_EQ(second.workflow.Outcome(), UpdateOutcome::None);
    EXPECT_EQ(second.workflow.Hold().Key(), key);
#endif
}

// The hold lasts until RUN_APPLICATION has left after "Burn success.", then ends at the next
// tick of the progress timer.
TEST(TabletHold, KeptUntilTheFirmwareIsStarted) {
    Rig rig({BootNode(Always)});
    const std::string key = UniqueHoldKey("run");
    rig.bus.SetHoldKey(key);
    rig.PressUntilChecking();
    EXPECT_EQ(rig.workflow.Hold().Key(), key);
    std::uint32_t start = 0, length = 0;
    std::uint16_t crc = 0;
    rig.engine.GetImageInfo(start, length, crc);
    const std::uint8_t data[2] = {static_cast<std::uint8_t>(crc & 0xFF),
                                  static_cast<std::uint8_t>(crc >> 8)};
    rig.workflow.OnBootReply(READ_CRC, data);
    ASSERT_EQ(rig.workflow.Outcome(), UpdateOutcome::Success);
    EXPECT_EQ(rig.workflow.Hold().Key(), key);
    // The READ_CRC answer was handed to the workflow directly, so the engine still waits out
    // the ERASE_FLASH it sent; RUN_APPLICATION leaves when that wait ends. The test moves the
    // clock on rather than letting a slow (sanitized) worker live through 5 s of 1 ms passes.
    ASSERT_TRUE(WaitUntil([&] {
        rig.clock.Advance(50);
        return rig.Progress() == std::make_pair(1, 1);
    }));
    rig.workflow.OnTick();
    EXPECT_EQ(rig.workflow.Hold().Key(), "");
}

// --- replies ---

struct BootInfoCase {
    std::uint8_t d0, d1;
    const char* status;
};

class BootInfoReply : public testing::TestWithParam<BootInfoCase> {};

TEST_P(BootInfoReply, OnlyChangesTheStatusText) {
    Rig rig({});
    const std::uint8_t data[2] = {GetParam().d0, GetParam().d1};
    rig.workflow.OnBootReply(READ_BOOT_INFO, data);
    EXPECT_EQ(rig.view.m_calls, (Strings{std::string("status:") + GetParam().status}));
}

INSTANTIATE_TEST_SUITE_P(Replies, BootInfoReply,
                         testing::Values(BootInfoCase{1, 2, kTextDeviceOk},
                                         BootInfoCase{1, 3, kTextDeviceNonsupport},
                                         BootInfoCase{2, 0, kTextDeviceNonsupport},
                                         BootInfoCase{1, 0xFF, kTextDeviceOk},
                                         BootInfoCase{1, 0x80, kTextDeviceOk},
                                         BootInfoCase{0, 0, kTextDeviceNonsupport}));

struct CrcCase {
    bool matches;
    bool updating;
};

class CrcReply : public testing::TestWithParam<CrcCase> {};

TEST_P(CrcReply, ComparesLowByteFirstAndActsOnlyWhenTheCheckAwaitsIt) {
    Rig rig({BootNode(Always)});
    if (GetParam().updating) {
        rig.PressUntilChecking();
    } else {
        // Nothing runs: a stray answer (a late duplicate, another program's) proves nothing.
        const ProductRecord p = ShippedProduct();
        const auto image = LoadProductImage(p.vendorId, p.productId, p.interfaceNumber);
        ASSERT_NE(image, nullptr);
        rig.engine.UseImage(image);
    }
    std::uint32_t start = 0, length = 0;
    std::uint16_t crc = 0;
    rig.engine.GetImageInfo(start, length, crc);
    const std::uint16_t sent = GetParam().matches ? crc : static_cast<std::uint16_t>(crc ^ 0x0101);
    // The device's CRC low byte first; the bytes swapped would be a different CRC.
    const std::uint8_t data[2] = {static_cast<std::uint8_t>(sent & 0xFF),
                                  static_cast<std::uint8_t>(sent >> 8)};
    const std::int32_t totalBefore = rig.QueuedTotal();
    const std::size_t callsBefore = rig.view.m_calls.size();
    rig.workflow.OnBootReply(READ_CRC, data);

    if (!GetParam().updating) {
        EXPECT_EQ(rig.view.m_calls.size(), callsBefore);
        EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::None);
        EXPECT_EQ(rig.QueuedTotal(), totalBefore);
        return;
    }
    EXPECT_EQ(rig.view.Status(), GetParam().matches ? kTextBurnSuccess : kTextVerificationFailed);
    EXPECT_EQ(rig.view.Of("button").back(), "1");
    EXPECT_EQ(rig.workflow.Outcome(),
              GetParam().matches ? UpdateOutcome::Success : UpdateOutcome::VerificationFailed);
    EXPECT_FALSE(rig.workflow.Updating());
    // RUN_APPLICATION is one try: the progress total becomes 1 exactly when it was queued. A
    // firmware that failed verification is never started, and the user hears what to do.
    EXPECT_EQ(rig.QueuedTotal(), GetParam().matches ? kRunApplicationTries : totalBefore);
    EXPECT_EQ(rig.view.Of("warning"),
              GetParam().matches ? Strings{} : Strings{kTextVerificationFailed});
    if (!GetParam().matches) {
        EXPECT_NE(rig.view.LastDetail().find("before unplugging"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, CrcReply,
                         testing::Values(CrcCase{true, true}, CrcCase{false, true},
                                         CrcCase{true, false}, CrcCase{false, false}),
                         [](const testing::TestParamInfo<CrcCase>& info) {
                             return std::string(info.param.matches ? "Match" : "Mismatch") +
                                    (info.param.updating ? "WhileUpdating" : "WhileIdle");
                         });

TEST(Replies, SwappedCrcBytesFailVerification) {
    Rig rig({BootNode(Always)});
    rig.PressUntilChecking();
    std::uint32_t start = 0, length = 0;
    std::uint16_t crc = 0;
    rig.engine.GetImageInfo(start, length, crc);
    ASSERT_NE(crc & 0xFF, crc >> 8);
    const std::uint8_t swapped[2] = {static_cast<std::uint8_t>(crc >> 8),
                                     static_cast<std::uint8_t>(crc & 0xFF)};
    rig.workflow.OnBootReply(READ_CRC, swapped);
    EXPECT_EQ(rig.view.Status(), kTextVerificationFailed);
}

TEST(Replies, EraseAndProgramRepliesQueueNothingWhileNotUpdating) {
    Rig rig({});
    const std::uint8_t data[2] = {};
    rig.workflow.OnBootReply(ERASE_FLASH, data);
    rig.workflow.OnBootReply(PROGRAM_FLASH, data);
    EXPECT_EQ(rig.QueuedTotal(), -1);
    EXPECT_TRUE(rig.view.m_calls.empty());
}

TEST(Replies, EraseThenProgramRepliesQueueProgramFlashThenReadCrc) {
    Rig rig({BootNode(Always)});
    rig.PressUntilErasing();
    const std::uint8_t data[2] = {};
    rig.workflow.OnBootReply(ERASE_FLASH, data);
    EXPECT_EQ(rig.QueuedTotal(), static_cast<std::int32_t>(ImageLineCount(ShippedProduct())));
    // The worker composes the later frames as the device answers; here the test does.
    rig.engine.StopWorker();
    CBootEngineTestPeer peer(rig.engine);
    peer.SetFirstBatch(false);
    while (rig.engine.QueueCommand(PROGRAM_FLASH, 3, 5000)) {
    }
    peer.SetFirstBatch(true);
    rig.workflow.OnBootReply(PROGRAM_FLASH, data);
    EXPECT_EQ(rig.QueuedTotal(), kUpdateCommandTries);
    EXPECT_EQ(rig.view.Status(), kTextDeviceOk);
    EXPECT_EQ(rig.view.Of("button"), (Strings{"0"}));
}

TEST(Replies, EraseGivenUpKeepsUpdatingSoALateReplyStillProgresses) {
    Rig rig({BootNode(Always)});
    rig.PressUntilErasing();
    rig.workflow.OnBootNoReply(ERASE_FLASH);
    EXPECT_EQ(rig.view.Status(), kTextNoResponseEraseFlash);
    EXPECT_EQ(rig.view.Of("button").back(), "1");
    EXPECT_TRUE(rig.workflow.Updating());
    EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::NoResponse);
    const std::uint8_t data[2] = {};
    rig.workflow.OnBootReply(ERASE_FLASH, data);
    EXPECT_EQ(rig.QueuedTotal(), static_cast<std::int32_t>(ImageLineCount(ShippedProduct())));
}

// A late answer after "No Response" carries the update on, and with it every guard of a running
// update: the button off, the close question (WritingTablet), the reply watchdog
// (AwaitingTablet) and a removal said as an unplug.
struct LateAnswerCase {
    const char* name;
    std::uint32_t givenUp;  // the command whose "No Response" the window showed
};

class LateAnswer : public testing::TestWithParam<LateAnswerCase> {};

TEST_P(LateAnswer, PutsTheUpdateBackUnderEveryGuard) {
    Rig rig({BootNode(GoneAfterConnecting)});
    rig.PressUntilErasing();
    const std::uint8_t data[2] = {};
    if (GetParam().givenUp == PROGRAM_FLASH) rig.workflow.OnBootReply(ERASE_FLASH, data);
    const std::uint32_t serial = rig.engine.PendingCommand().serial;
    rig.workflow.OnBootNoReply(GetParam().givenUp);
    ASSERT_EQ(rig.workflow.Outcome(), UpdateOutcome::NoResponse);
    ASSERT_FALSE(rig.workflow.WritingTablet());
    ASSERT_EQ(rig.view.Of("button").back(), "1");
    rig.workflow.OnTick();  // nothing came: the ending stands
    ASSERT_EQ(rig.workflow.Outcome(), UpdateOutcome::NoResponse);
    if (GetParam().givenUp == ERASE_FLASH) {
        rig.workflow.OnBootReply(ERASE_FLASH, data);
    } else {
        // The frame given up is answered after all: the engine sends the next one on its own,
        // and only the tick finds the update going on.
        rig.bus.QueueInput(WireFrame({PROGRAM_FLASH}));
        ASSERT_TRUE(WaitUntil([&] { return rig.engine.PendingCommand().serial != serial; }));
        rig.workflow.OnTick();
    }
    EXPECT_EQ(rig.workflow.Phase(), EUpdatePhase::Program);
    EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::None);
    EXPECT_TRUE(rig.workflow.WritingTablet());
    EXPECT_TRUE(rig.workflow.AwaitingTablet());
    EXPECT_TRUE(rig.workflow.Busy());
    EXPECT_EQ(rig.view.Of("button").back(), "0");
    EXPECT_EQ(rig.view.Status(), kTextBurning);
    // A press now would stop the tablet mid-write: it is ignored.
    rig.workflow.OnOneKeyUpdate();
    EXPECT_EQ(rig.workflow.Phase(), EUpdatePhase::Program);
    // Pulled out now, the tablet is said to be pulled out during its update.
    EXPECT_TRUE(rig.workflow.OnDeviceChange(Removal(kBootPath)));
    ASSERT_TRUE(rig.pump.Settle());
    EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::Unplugged);
    EXPECT_EQ(rig.view.Status(), kTextUnpluggedDuringUpdate);
}

INSTANTIATE_TEST_SUITE_P(Replies, LateAnswer,
                         testing::Values(LateAnswerCase{"erase", ERASE_FLASH},
                                         LateAnswerCase{"program", PROGRAM_FLASH}),
                         [](const auto& info) { return std::string(info.param.name); });

// The verification's READ_CRC given up and answered late ends the update as its answer says.
TEST(Replies, ALateCrcAnswerEndsTheUpdateByItsVerdict) {
    Rig rig({BootNode(Always)});
    rig.PressUntilChecking();
    rig.workflow.OnBootNoReply(READ_CRC);
    ASSERT_EQ(rig.workflow.Outcome(), UpdateOutcome::NoResponse);
    std::uint32_t start = 0, length = 0;
    std::uint16_t crc = 0;
    ASSERT_TRUE(rig.engine.GetImageInfo(start, length, crc));
    const std::uint8_t answer[2] = {static_cast<std::uint8_t>(crc & 0xFF),
                                    static_cast<std::uint8_t>(crc >> 8)};
    rig.workflow.OnBootReply(READ_CRC, answer);
    EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::Success);
    EXPECT_EQ(rig.view.Status(), kTextBurnSuccess);
    EXPECT_EQ(rig.view.Of("button").back(), "1");
}

TEST(Replies, ProgramFlashThatCannotBeComposedEndsTheUpdate) {
    Rig rig({BootNode(Always)});
    rig.PressUntilErasing();
    rig.engine.StopWorker();  // the peer reaches into the engine only while no worker runs
    CBootEngineTestPeer(rig.engine).SetLines({"not a hex line"});
    const std::uint8_t data[2] = {};
    rig.workflow.OnBootReply(ERASE_FLASH, data);
    EXPECT_EQ(rig.view.Status(), kTextBadImage);
    EXPECT_EQ(rig.view.Of("button").back(), "1");
    EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::BadImage);
}

TEST(Replies, ProgramFlashDoneBeforeTheLastLineIsNoSuccess) {
    Rig rig({BootNode(Always)});
    rig.PressUntilErasing();
    rig.engine.StopWorker();  // the peer reaches into the engine only while no worker runs
    // A whole image of more records than one frame takes.
    std::vector<std::string> lines(20, ":0400000001020304F2\n");
    lines.front() = ":020000041D00DD\n";
    lines.back() = ":00000001FF\n";
    CBootEngineTestPeer(rig.engine).SetLines(lines);
    const std::uint8_t data[2] = {};
    rig.workflow.OnBootReply(ERASE_FLASH, data);
    const std::int32_t queued = rig.QueuedTotal();
    rig.workflow.OnBootReply(PROGRAM_FLASH, data);  // after the frame of the first eleven lines
    EXPECT_EQ(rig.view.Status(), kTextProgramCutShort);
    EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::BadImage);
    EXPECT_EQ(rig.QueuedTotal(), queued);  // no READ_CRC
    EXPECT_NE(rig.view.LastDetail().find("before unplugging"), std::string::npos);
}

// --- the tablet leaves the bus ---

// Present at the search and at the connect step (enumerations 1 and 2), gone after that.
bool GoneAfterConnecting(int n) {
    return n <= 2;
}

DeviceChangeNotice Removal(const char* path) {
    DeviceChangeNotice notice;
    notice.event = DeviceEvent::RemoveComplete;
    std::snprintf(notice.path, sizeof notice.path, "%s", path);
    return notice;
}

TEST(Unplugged, RemovalOfTheTabletInUseEndsTheUpdateAtOnce) {
    Rig rig({BootNode(GoneAfterConnecting)});
    rig.PressUntilErasing();
    ASSERT_TRUE(rig.workflow.Updating());
    EXPECT_TRUE(rig.workflow.OnDeviceChange(Removal(kBootPath)));
    ASSERT_TRUE(rig.pump.Settle());  // the presence check runs on the runner
    EXPECT_EQ(rig.view.Status(), kTextUnpluggedDuringUpdate);
    EXPECT_EQ(rig.view.Of("button").back(), "1");
    EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::Unplugged);
    EXPECT_FALSE(rig.workflow.Updating());
    EXPECT_FALSE(rig.engine.Device().IsOpen());
    EXPECT_NE(rig.view.LastDetail().find("run Mendrix"), std::string::npos);
}

TEST(Unplugged, StaleRemovalNoticeOfAPathStillPresentIsIgnored) {
    // The tablet left application mode under the same path it now has in its boot loader.
    Rig rig({BootNode(Always)});
    rig.PressUntilErasing();
    EXPECT_TRUE(rig.workflow.OnDeviceChange(Removal(kBootPath)));
    ASSERT_TRUE(rig.workflow.StepRunning());  // the presence check
    ASSERT_TRUE(rig.pump.Settle());
    EXPECT_EQ(rig.view.Status(), kTextDeviceOk);
    EXPECT_TRUE(rig.workflow.Updating());
    EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::None);
}

TEST(Unplugged, FailingWritesToAVanishedTabletGiveUpAtOnceAndSaySo) {
    Rig rig({BootNode(GoneAfterConnecting)});
    rig.bus.SetWritesFail(true);
    rig.PressUntilErasing();
    // The worker's first write of ERASE_FLASH fails and the tablet is no longer listed: the
    // command is given up at the next pass instead of after three tries of five seconds.
    ASSERT_TRUE(rig.target.WaitUntil(
        [](const std::vector<BootNotice>& n) {
            return std::any_of(n.begin(), n.end(), [](const BootNotice& b) {
                return b.kind == BootNoticeKind::NoReply && b.code == ERASE_FLASH;
            });
        },
        std::chrono::seconds(10)));
    EXPECT_TRUE(rig.engine.Device().IsLost());
    rig.workflow.OnBootNoReply(ERASE_FLASH);
    EXPECT_EQ(rig.view.Status(), kTextUnpluggedDuringUpdate);
    EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::Unplugged);
}

// --- the user ends the press (the window closed) ---

TEST(Abandon, WhileWritingStopsEverythingAndSaysToRunAgainBeforeUnplugging) {
    Rig rig({BootNode(Always)});
    rig.PressUntilErasing();
    ASSERT_TRUE(rig.workflow.WritingTablet());
    rig.workflow.Abandon();
    EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::Interrupted);
    EXPECT_FALSE(rig.workflow.WritingTablet());
    EXPECT_FALSE(rig.workflow.Busy());
    EXPECT_FALSE(rig.engine.Device().IsOpen());
    EXPECT_EQ(rig.view.Of("warning"), (Strings{kTextInterrupted}));
    EXPECT_EQ(rig.view.LastDetail(), kAdviceInterruptedWhileUpdating);
}

TEST(Abandon, WhileConnectingEndsTheStepsAndSaysNothingWasErased) {
    Rig rig({BootNode(OnlyAtTheSearch)});
    rig.workflow.OnOneKeyUpdate();
    // The search, the switch request and the first attempt; the next one is under way.
    ASSERT_TRUE(rig.pump.Until([&] { return rig.workflow.ConnectCalls() == 1; }));
    ASSERT_TRUE(rig.workflow.StepRunning());
    EXPECT_FALSE(rig.workflow.WritingTablet());
    rig.workflow.Abandon();
    EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::Interrupted);
    EXPECT_EQ(rig.view.LastDetail(), kAdviceInterruptedBeforeErase);
    // The runner closes the device behind the attempt it may still have been making, whose
    // result no longer counts.
    ASSERT_TRUE(rig.pump.Settle());
    EXPECT_FALSE(rig.workflow.StepRunning());
    EXPECT_EQ(rig.workflow.ConnectCalls(), 1);
    EXPECT_FALSE(rig.engine.Device().IsOpen());
    EXPECT_EQ(rig.view.Of("warning"), (Strings{kTextInterrupted}));
}

// --- endings once the whole image is written, or while a verification reads the tablet ---

enum class ECheckEnd : std::uint8_t { NoReply, Abandon, Removal };

struct CheckEndingCase {
    const char* name;
    bool verify;
    ECheckEnd end;
    const char* status;
    const char* advice;
};

class CheckEnding : public testing::TestWithParam<CheckEndingCase> {};

// While READ_CRC is awaited after every line was written, the flash holds the whole image: no
// ending may call it incomplete. A verification cut short says so, not "Update interrupted.".
TEST_P(CheckEnding, SaysWhatTheTabletHoldsAndWhatToDo) {
    const CheckEndingCase& c = GetParam();
    Rig rig({BootNode(c.end == ECheckEnd::Removal ? GoneAfterConnecting : Always)});
    if (c.verify) rig.workflow.SetVerifyOnly(true);
    rig.PressUntilChecking();
    ASSERT_EQ(rig.workflow.Phase(), EUpdatePhase::Check);
    switch (c.end) {
        case ECheckEnd::NoReply:
            rig.workflow.OnBootNoReply(READ_CRC);
            break;
        case ECheckEnd::Abandon:
            rig.workflow.Abandon();
            break;
        case ECheckEnd::Removal:
            EXPECT_TRUE(rig.workflow.OnDeviceChange(Removal(kBootPath)));
            ASSERT_TRUE(rig.pump.Settle());
            break;
    }
    EXPECT_EQ(rig.view.Status(), c.status);
    EXPECT_EQ(rig.view.Of("warning"), (Strings{c.status}));
    EXPECT_EQ(rig.view.LastDetail(), c.advice);
    EXPECT_EQ(rig.view.LastDetail().find("incomplete"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, CheckEnding,
    testing::Values(CheckEndingCase{"CrcUnanswered", false, ECheckEnd::NoReply,
                                    kTextNoResponseReadCrc, kAdviceCheckNotAnswered},
                    CheckEndingCase{"InterruptedInTheCheck", false, ECheckEnd::Abandon,
                                    kTextInterrupted, kAdviceInterruptedBeforeCheck},
                    CheckEndingCase{"UnpluggedInTheCheck", false, ECheckEnd::Removal,
                                    kTextUnpluggedBeforeCheck, kAdvicePlugInAndRunAgain},
                    CheckEndingCase{"VerificationInterrupted", true, ECheckEnd::Abandon,
                                    kTextVerificationInterrupted, kAdviceVerificationInterrupted}),
    [](const testing::TestParamInfo<CheckEndingCase>& info) { return info.param.name; });

class VerifyInBootLoader : public testing::TestWithParam<bool> {};

// A tablet found in its boot loader holding the image's firmware (an update whose check went
// unanswered, a verification cut short) is started as a successful update starts it; one
// holding anything else stays there for an update to write.
TEST_P(VerifyInBootLoader, StartsTheImagesFirmwareAndLeavesAnyOther) {
    const bool matches = GetParam();
    Rig rig({BootNode(Always)});
    rig.workflow.SetVerifyOnly(true);
    rig.PressUntilChecking();
    std::uint32_t start = 0, length = 0;
    std::uint16_t crc = 0;
    rig.engine.GetImageInfo(start, length, crc);
    const std::uint16_t sent = matches ? crc : static_cast<std::uint16_t>(crc ^ 0x0101);
    const std::uint8_t data[2] = {static_cast<std::uint8_t>(sent & 0xFF),
                                  static_cast<std::uint8_t>(sent >> 8)};
    const std::int32_t totalBefore = rig.QueuedTotal();
    rig.workflow.OnBootReply(READ_CRC, data);
    EXPECT_EQ(rig.workflow.Outcome(),
              matches ? UpdateOutcome::FirmwareCurrent : UpdateOutcome::LeftInBootLoader);
    EXPECT_EQ(rig.view.Status(), matches ? kTextFirmwareCurrent : kTextFirmwareDiffers);
    EXPECT_EQ(rig.QueuedTotal(), matches ? kRunApplicationTries : totalBefore);
    const Strings statuses = rig.view.Of("status");
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), kTextStartingCurrentFirmware),
              matches ? 1 : 0);
    EXPECT_EQ(rig.view.Of("warning"), matches ? Strings{} : Strings{kTextFirmwareDiffers});
}

INSTANTIATE_TEST_SUITE_P(Verify, VerifyInBootLoader, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ImagesFirmware" : "OtherFirmware");
                         });

struct NoReplyCase {
    std::uint32_t code;
    const char* status;  // nullptr: nothing happens
};

class NoReply : public testing::TestWithParam<NoReplyCase> {};

TEST_P(NoReply, NamesTheCommandAndEnablesTheButton) {
    Rig rig({});
    rig.workflow.OnBootNoReply(GetParam().code);
    if (GetParam().status == nullptr) {
        EXPECT_TRUE(rig.view.m_calls.empty());
        EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::None);
    } else {
        EXPECT_EQ(rig.view.m_calls, (Strings{"button:1", std::string("status:") + GetParam().status,
                                             std::string("warning:") + GetParam().status}));
        EXPECT_FALSE(rig.view.LastDetail().empty());
        EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::NoResponse);
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, NoReply,
                         testing::Values(NoReplyCase{1, kTextNoResponseReadBootInfo},
                                         NoReplyCase{2, kTextNoResponseEraseFlash},
                                         NoReplyCase{3, kTextNoResponseProgramFlash},
                                         NoReplyCase{4, kTextNoResponseReadCrc},
                                         NoReplyCase{0, nullptr}, NoReplyCase{5, nullptr}));

TEST(Replies, RepliesWithCodesZeroAndFiveChangeNothing) {
    Rig rig({});
    const std::uint8_t data[2] = {1, 2};
    rig.workflow.OnBootReply(0, data);
    rig.workflow.OnBootReply(RUN_APPLICATION, data);
    EXPECT_TRUE(rig.view.m_calls.empty());
    EXPECT_EQ(rig.QueuedTotal(), -1);
}

// --- the progress timer ---

// A data record of 16 bytes at `address` with its checksum.
std::string DataLine(std::uint16_t address) {
    std::uint8_t bytes[20] = {16, static_cast<std::uint8_t>(address >> 8),
                              static_cast<std::uint8_t>(address & 0xFF), 0};
    unsigned sum = 0;
    char text[64] = ":";
    for (int i = 0; i < 20; ++i) {
        sum += bytes[i];
        std::snprintf(text + 1 + 2 * i, 3, "%02X", bytes[i]);
    }
    std::snprintf(text + 41, 3, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return text;
}

struct TimerCase {
    int lines;
    int frames;            // PROGRAM_FLASH frames composed before the tick
    std::string progress;  // done/total
};

class ProgressTimer : public testing::TestWithParam<TimerCase> {};

TEST_P(ProgressTimer, ShowsLinesPlacedIntoFramesOutOfAllOverTheWholeRange) {
    Rig rig({});
    rig.workflow.BeginUpdate();  // the progress is shown from here on
    rig.view.m_calls.clear();
    CBootEngineTestPeer peer(rig.engine);
    // A whole image of that many lines: address record, data records, end-of-file record.
    std::vector<std::string> lines(static_cast<std::size_t>(GetParam().lines), DataLine(0x0100));
    if (!lines.empty()) {
        lines.front() = ":020000041D00DD";
        lines.back() = ":00000001FF";
    }
    peer.SetLines(lines);
    for (int frame = 0; frame < GetParam().frames; ++frame) {
        peer.SetFirstBatch(frame == 0);
        ASSERT_TRUE(rig.engine.QueueCommand(PROGRAM_FLASH, 3, 5000));
    }
    rig.workflow.OnTick();
    EXPECT_EQ(rig.view.m_calls, (Strings{"progress:" + GetParam().progress}));
}

INSTANTIATE_TEST_SUITE_P(Timer, ProgressTimer,
                         testing::Values(TimerCase{1000, 2, "22/1000"},
                                         TimerCase{70000, 1, "11/70000"}, TimerCase{5, 1, "5/5"},
                                         TimerCase{0, 0, "0/0"}));

TEST(Timer, TicksBeforeAnUpdateHasBegunShowNothing) {
    Rig rig({});
    rig.workflow.OnTick();
    rig.workflow.OnTick();
    EXPECT_TRUE(rig.view.m_calls.empty());
}

// --- device-change notices ---

struct DeviceChangeCase {
    DeviceEvent event;
    const char* path;
    const char* trace;  // what the debug channel says; "" for nothing
};

class DeviceChange : public testing::TestWithParam<DeviceChangeCase> {};

TEST_P(DeviceChange, IsAnsweredWithoutVisibleAction) {
    // The device in use: the boot loader's interface, opened under a path of mixed case.
    ScriptedInterface boot = BootNode([](int) { return true; });
    boot.listed.node = "/dev/Fake/Boot#MI_00";
    Rig rig({boot});
    const ProductRecord p = ShippedProduct();
    ASSERT_EQ(rig.engine.Device().OpenBootDevice(p.bootVendorId, p.bootProductId, nullptr,
                                                 p.bootInterfaceNumber),
              1);
    ASSERT_EQ(rig.engine.Device().DevicePath(), "/dev/Fake/Boot#MI_00");
    DeviceChangeNotice notice;
    notice.event = GetParam().event;
    std::snprintf(notice.path, sizeof notice.path, "%s", GetParam().path);
    std::string trace;
    {
        CDebugCapture capture;
        EXPECT_TRUE(rig.workflow.OnDeviceChange(notice));
        trace = capture.Text();
    }
    EXPECT_TRUE(rig.view.m_calls.empty());
    if (*GetParam().trace == '\0') {
        EXPECT_EQ(trace, "");
    } else {
        EXPECT_NE(trace.find(GetParam().trace), std::string::npos) << trace;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Notices, DeviceChange,
    testing::Values(
        DeviceChangeCase{DeviceEvent::RemoveComplete, "/dev/fake/boot#mi_00",
                         "remove-complete for /dev/fake/boot#mi_00 (the device in use)"},
        DeviceChangeCase{DeviceEvent::QueryRemove, "/DEV/FAKE/BOOT#MI_00",
                         "query-remove for /DEV/FAKE/BOOT#MI_00 (the device in use)"},
        DeviceChangeCase{DeviceEvent::RemoveComplete, "/dev/fake/other",
                         "remove-complete for /dev/fake/other\n"},
        DeviceChangeCase{DeviceEvent::Arrival, "/dev/fake/boot#mi_00", ""}));

// The window closed while the worker is inside a write that never returns: the stop gives up
// after its bound, the view says the tablet stopped taking reports and nothing more can be
// started; nothing asks the device anything meanwhile (it would wait behind the write).
TEST(WorkflowStuckWorker, ClosingWhileAWriteNeverReturnsSaysTheTabletStoppedTakingReports) {
    FakeClock clock;
    ScriptedHidBus platform(clock);
    platform.SetBlockingReads(true);
    platform.HoldWrites();
    RecordingNotifyTarget target;
    RecordingView view;
    CHidDevice device(platform);
    CBootEngine engine(device, clock);
    CUpdateWorkflow workflow(engine, view, &target);
    ProductRecord product = ShippedProduct();
    product.bootVendorId = ScriptedHidBus::kVendorId;
    product.bootProductId = ScriptedHidBus::kProductId;
    product.bootInterfaceNumber = ScriptedHidBus::kInterface;
    workflow.SetProducts({product});
    CPressPump pump(workflow, target);
    ASSERT_TRUE(pump.Press());
    ASSERT_TRUE(WaitUntil([&] { return platform.WritesHeld() == 1; }));

    workflow.Abandon();
    EXPECT_EQ(workflow.Outcome(), UpdateOutcome::NoResponse);
    EXPECT_EQ(view.Status(), kTextStoppedTakingReports);
    EXPECT_EQ(view.Of("warning"), Strings{kTextStoppedTakingReports});
    EXPECT_EQ(view.Of("button").back(), "0");
    EXPECT_TRUE(workflow.Busy());
    workflow.OnOneKeyUpdate();  // ignored: the device is still held
    EXPECT_EQ(platform.WritesHeld(), 1u);

    platform.ReleaseWrites();
    EXPECT_TRUE(WaitUntil([&] { return engine.StopWorker(); }));
}

}  // namespace

// --- the bound on every wait of the headless update ---

struct WatchdogStep {
    std::uint32_t advanceMs;  // time passed before the look
    CPendingCommand pending;
    bool overdue;
};

TEST(ReplyWatchdog, AllowsEachStepItsTriesThenCallsItOverdue) {
    const CPendingCommand bootInfo{READ_BOOT_INFO, 30, 200, 1};
    const CPendingCommand erase{ERASE_FLASH, 3, 5000, 2};
    const CPendingCommand frame{PROGRAM_FLASH, 3, 5000, 3};
    const std::uint32_t bootInfoBound = ReplyBoundMs(30, 200);
    const std::uint32_t eraseBound = ReplyBoundMs(3, 5000);
    EXPECT_EQ(eraseBound, 3u * 5101u + kWatchdogMarginMs);
    const std::vector<WatchdogStep> steps = {
        {0, CPendingCommand{}, false},       // nothing composed yet
        {600000, CPendingCommand{}, false},  // however long the search and connect take
        {0, bootInfo, false},                // READ_BOOT_INFO composed now
        {bootInfoBound, bootInfo, false},    // at its bound, not past it
        {0, erase, false},                   // answered: ERASE_FLASH, a new step
        {eraseBound, erase, false},
        {0, frame, false},  // each PROGRAM_FLASH frame starts afresh
        {eraseBound, frame, false},
        {1, frame, true},  // no frame, no notice: overdue
        {1, frame, true},
    };
    FakeClock clock(0xFFFFF000u);  // across the wrap of the tick count
    CReplyWatchdog watchdog(clock);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        clock.Advance(steps[i].advanceMs);
        EXPECT_EQ(watchdog.Overdue(steps[i].pending), steps[i].overdue) << "step " << i;
    }
}

TEST(ReplyWatchdog, OverdueEndsTheUpdateAsNoResponseForThePendingCommand) {
    Rig rig({BootNode(Always)});
    rig.PressUntilErasing();
    rig.workflow.OnReplyOverdue();
    EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::NoResponse);
    EXPECT_EQ(rig.view.Status(), kTextNoResponseEraseFlash);
    EXPECT_EQ(rig.view.LastDetail(), kAdviceNoResponseWhileUpdating);
    EXPECT_FALSE(rig.engine.Device().IsOpen());  // nothing more is sent
    rig.workflow.OnReplyOverdue();               // an ending stays the one ending
    EXPECT_EQ(rig.view.Of("warning"), (Strings{kTextNoResponseEraseFlash}));
}

namespace {

// --- several tablets ---

// Tablet `port`'s interface `iface` with the shipped boot-loader identity, node named after both.
ScriptedInterface TabletNode(const std::string& port, std::int32_t iface, const char* mode,
                             std::function<bool(int)> presentAt) {
    const ProductRecord p = ShippedProduct();
    ScriptedInterface node = Interface("/dev/fake/" + port + "/" + mode + std::to_string(iface),
                                       static_cast<std::uint16_t>(p.bootVendorId),
                                       static_cast<std::uint16_t>(p.bootProductId), iface, port);
    node.presentAt = std::move(presentAt);
    return node;
}

// Whether the bus ever opened `node`.
bool EverOpened(const ScriptedHidBus& bus, const std::string& node) {
    const Strings events = bus.Events();
    return std::any_of(events.begin(), events.end(), [&node](const std::string& event) {
        return event.rfind("open", 0) == 0 && event.find(node) != std::string::npos;
    });
}

// After the switch request the update follows its tablet by its port: a boot loader that turns
// up at another port first (another tablet's, left there by an interrupted update) is never
// opened, and the tablet's own boot loader is taken when it comes.
// Enumerations: 1 the search; 2 the first attempt (nothing at port 1-2 yet); 3 the second
// attempt opens, 4 finds the firmware gone.
TEST(SeveralTablets, ConnectOpensOnlyTheBootLoaderAtThePortOfTheTabletSwitched) {
    const auto atSearch = [](int n) { return n == 1; };
    const auto fromSecond = [](int n) { return n >= 2; };
    const auto fromThird = [](int n) { return n >= 3; };
    Rig rig({TabletNode("1-1", 0, "boot", fromSecond), TabletNode("1-2", 0, "app", atSearch),
             TabletNode("1-2", 1, "app", atSearch), TabletNode("1-2", 0, "boot", fromThird)});
    rig.Press();
    EXPECT_EQ(rig.bus.SwitchRequests(), 1);
    EXPECT_FALSE(EverOpened(rig.bus, "/dev/fake/1-1/"));
    EXPECT_EQ(rig.engine.Device().DevicePath(), "/dev/fake/1-2/boot0");
    EXPECT_EQ(rig.workflow.ConnectCalls(), 2);
    EXPECT_EQ(rig.QueuedTotal(), kReadBootInfoTries);
    // One tablet at the search: nothing to choose, nothing said about it.
    EXPECT_TRUE(rig.view.Of("note").empty());
}

struct ChoiceCase {
    const char* name;
    const char* devicePort;  // --device; "" none
    const char* searched;    // the node the search opens, "" none
    const char* untouched;   // nodes under this prefix are never opened
    Strings notes;
    const char* warning;  // "" none
};

class TabletChoice : public testing::TestWithParam<ChoiceCase> {};

// Three tablets running their firmware, listed out of port order; each leaves for its boot
// loader after the search.
TEST_P(TabletChoice, TheFirstInPortOrderOrTheDevicePortWithANoteOrANamedRefusal) {
    const auto atSearch = [](int n) { return n == 1; };
    const auto afterSearch = [](int n) { return n >= 2; };
    std::vector<ScriptedInterface> nodes;
    for (const char* port : {"1-10", "1-2", "1-3"}) {
        nodes.push_back(TabletNode(port, 0, "app", atSearch));
        nodes.push_back(TabletNode(port, 1, "app", atSearch));
        nodes.push_back(TabletNode(port, 0, "boot", afterSearch));
    }
    Rig rig(nodes);
    rig.workflow.SetDevicePort(GetParam().devicePort);
    rig.Press();
    if (*GetParam().searched != '\0') {
        EXPECT_TRUE(EverOpened(rig.bus, GetParam().searched));
        EXPECT_EQ(rig.workflow.ChosenPort(), std::string(GetParam().searched).substr(10, 3));
    }
    EXPECT_FALSE(EverOpened(rig.bus, GetParam().untouched));
    EXPECT_EQ(rig.view.Of("note"), GetParam().notes);
    EXPECT_EQ(rig.workflow.PortsSeen(), (Strings{"1-2", "1-3", "1-10"}));
    EXPECT_EQ(rig.workflow.EndedAtUnknownPort(), *GetParam().warning != '\0');
    if (*GetParam().warning != '\0') {
        EXPECT_EQ(rig.view.Of("warning"), Strings{GetParam().warning});
        EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::NoDevice);
        EXPECT_EQ(rig.workflow.OutcomeText(), GetParam().warning);
        EXPECT_EQ(rig.view.LastDetail(), kTextChoosePort);
        EXPECT_EQ(rig.bus.SwitchRequests(), 0);
        EXPECT_EQ(ExitStatusOf(rig.workflow.Outcome()), kExitNoDevice);
    } else {
        EXPECT_TRUE(rig.view.Of("warning").empty());
        EXPECT_EQ(rig.bus.SwitchRequests(), 1);
        EXPECT_EQ(rig.QueuedTotal(), kReadBootInfoTries);
    }
}

INSTANTIATE_TEST_SUITE_P(
    SeveralTablets, TabletChoice,
    testing::Values(
        ChoiceCase{"FirstInPortOrder",
                   "",
                   "/dev/fake/1-2/app0",
                   "/dev/fake/1-10/",
                   {"3 tablets are attached; updating the one on port 1-2. Choose another with "
                    "--device PORT."},
                   ""},
        ChoiceCase{"DevicePort", "1-3", "/dev/fake/1-3/app0", "/dev/fake/1-2/", {}, ""},
        ChoiceCase{"UnknownDevicePort",
                   "4-1",
                   "",
                   "/dev/fake/",
                   {},
                   "No tablet is attached on port 4-1; tablets are on ports 1-2, 1-3, 1-10."}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

// A note stays only as long as it is true: a later press that finds one tablet takes it away.
TEST(SeveralTablets, TheNoteGoesWhenThePressFindsOneTablet) {
    Rig rig({TabletNode("1-1", 0, "boot", Always), TabletNode("1-2", 0, "boot", Always)});
    rig.workflow.SetVerifyOnly(true);
    rig.Press();
    EXPECT_EQ(rig.view.Of("note"),
              (Strings{"2 tablets are attached; updating the one on port 1-1. Choose another "
                       "with --device PORT."}));
    rig.workflow.Abandon();
    rig.bus.SetInterfaces({TabletNode("1-2", 0, "boot", Always)});
    rig.Press();
    EXPECT_EQ(rig.view.Of("note").size(), 2u);
    EXPECT_EQ(rig.view.Of("note").back(), "");
    EXPECT_EQ(rig.workflow.ChosenPort(), "1-2");
}

}  // namespace
