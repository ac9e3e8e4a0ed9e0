// What an update's ending leaves behind: once the ending is shown nothing more is written, the
// worker stops and the device closes, and only then is the hold released so that another
// program may take the tablet. Notices of a connection that is no longer the press's never act.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "WorkflowRig.h"
#include "app/StatusTexts.h"
#include "device/SharedHidPlatform.h"
#include "tests/device/WaitUntil.h"

namespace {

// The READ_CRC answer of a tablet that holds the image (or not).
std::vector<std::uint8_t> CrcAnswer(Rig& rig, bool matching) {
    std::uint32_t start = 0, length = 0;
    std::uint16_t crc = 0;
    (void)rig.engine.GetImageInfo(start, length, crc);
    if (!matching) crc = static_cast<std::uint16_t>(crc ^ 0x5A5A);
    return {static_cast<std::uint8_t>(crc & 0xFF), static_cast<std::uint8_t>(crc >> 8)};
}

struct EndingCase {
    const char* name;
    UpdateOutcome outcome;
    // Brings the update to its ending.
    std::function<void(Rig&)> end;
    // The update is brought to its CRC check first; else it ends erasing.
    bool checking = true;
};

void PrintTo(const EndingCase& ending, std::ostream* out) {
    *out << ending.name;
}

class Ending : public testing::TestWithParam<EndingCase> {};

// Every ending of an update under way stops the worker and closes the device before it lets the
// tablet go; a reply that still arrives is not acted on, nothing more is written, and a second
// program can take the tablet at once.
TEST_P(Ending, StopsTheWorkerClosesTheDeviceThenReleasesTheHold) {
    const std::string key = UniqueHoldKey(GetParam().name);
    Rig rig({BootNode(Always)});
    rig.bus.SetHoldKey(key);
    if (GetParam().checking) {
        rig.PressUntilChecking();
    } else {
        rig.PressUntilErasing();
    }
    ASSERT_TRUE(rig.workflow.Updating());
    const std::uint32_t connection = rig.engine.Connection();

    GetParam().end(rig);
    ASSERT_EQ(rig.workflow.Outcome(), GetParam().outcome);
    // The ending ran through the runner when a step was under way: let it finish.
    ASSERT_TRUE(rig.pump.Settle());
    EXPECT_FALSE(rig.engine.Device().IsOpen());
    EXPECT_EQ(rig.workflow.Hold().Key(), "");
    const std::size_t written = rig.bus.ReportsWritten();

    // A late answer of that connection (ERASE_FLASH would queue PROGRAM_FLASH) does nothing.
    BootNotice late;
    late.kind = BootNoticeKind::Reply;
    late.code = ERASE_FLASH;
    late.connection = connection;
    const std::vector<std::string> statuses = rig.view.Of("status");
    rig.workflow.OnBootNotice(late);
    EXPECT_EQ(rig.view.Of("status"), statuses);
    EXPECT_EQ(rig.bus.ReportsWritten(), written);

    // Another program takes the tablet now.
    Rig second({BootNode(Always)});
    second.bus.SetHoldKey(key);
    second.Press();
    EXPECT_EQ(second.bus.SwitchRequests(), 1);
    EXPECT_EQ(second.workflow.Hold().Key(), key);
}

INSTANTIATE_TEST_SUITE_P(
    Lifecycle, Ending,
    testing::Values(EndingCase{"verification-failed", UpdateOutcome::VerificationFailed,
                               [](Rig& rig) {
                                   rig.workflow.OnBootReply(READ_CRC, CrcAnswer(rig, false).data());
                               }},
                    EndingCase{"success", UpdateOutcome::Success,
                               [](Rig& rig) {
                                   rig.workflow.OnBootReply(READ_CRC, CrcAnswer(rig, true).data());
                                   // RUN_APPLICATION leaves once the ERASE_FLASH the engine still
                                   // waits out is over; the clock is moved on rather than lived
                                   // through.
                                   ASSERT_TRUE(WaitUntil([&] {
                                       rig.clock.Advance(50);
                                       return rig.Progress() == std::make_pair(1, 1);
                                   }));
                                   rig.workflow.OnTick();
                               }},
                    EndingCase{"abandoned", UpdateOutcome::Interrupted,
                               [](Rig& rig) { rig.workflow.Abandon(); }},
                    EndingCase{"overdue", UpdateOutcome::NoResponse,
                               [](Rig& rig) { rig.workflow.OnReplyOverdue(); }},
                    EndingCase{"cut-short", UpdateOutcome::BadImage,
                               [](Rig& rig) {
                                   const std::uint8_t none[2] = {};
                                   rig.workflow.OnBootReply(ERASE_FLASH, none);
                                   // The answer of a programming whose lines are still unsent.
                                   rig.workflow.OnBootReply(PROGRAM_FLASH, none);
                               },
                               false}),
    [](const testing::TestParamInfo<EndingCase>& info) {
        std::string name = info.param.name;
        for (char& c : name) c = c == '-' ? '_' : c;
        return name;
    });

// "No Response" in a window: the worker goes on listening, so a late reply may still carry the
// update on; the press keeps the tablet until it ends (next press, or the window's end).
TEST(Lifecycle, NoResponseKeepsTheTabletUntilThePressEnds) {
    const std::string key = UniqueHoldKey("no-response");
    Rig rig({BootNode(Always)});
    rig.bus.SetHoldKey(key);
    rig.PressUntilErasing();
    BootNotice given;
    given.kind = BootNoticeKind::NoReply;
    given.code = ERASE_FLASH;
    given.connection = rig.engine.Connection();
    rig.workflow.OnBootNotice(given);
    ASSERT_EQ(rig.workflow.Outcome(), UpdateOutcome::NoResponse);
    EXPECT_TRUE(rig.engine.Device().IsOpen());
    EXPECT_EQ(rig.workflow.Hold().Key(), key);
    // The late answer of the same connection carries the update on.
    BootNotice late;
    late.kind = BootNoticeKind::Reply;
    late.code = ERASE_FLASH;
    late.connection = given.connection;
    const std::uint32_t composed = rig.engine.PendingCommand().serial;
    rig.workflow.OnBootNotice(late);
    EXPECT_NE(rig.engine.PendingCommand().serial, composed);  // PROGRAM_FLASH composed
    EXPECT_EQ(rig.engine.PendingCommand().code, PROGRAM_FLASH);

    rig.workflow.Shutdown();
    EXPECT_FALSE(rig.engine.Device().IsOpen());
    EXPECT_EQ(rig.workflow.Hold().Key(), "");
}

// A notice posted by the worker of an earlier connection (stopped before a reconnect, or of the
// press before) arrives after the next press has begun: it never acts.
TEST(Lifecycle, ANoticeOfAnEarlierConnectionNeverActs) {
    Rig rig({BootNode(Always)});
    rig.Press();
    const std::uint32_t first = rig.engine.Connection();
    ASSERT_GT(first, 0u);
    rig.workflow.OnBootReply(READ_BOOT_INFO, std::vector<std::uint8_t>{1, 2}.data());
    BootNotice given;
    given.kind = BootNoticeKind::NoReply;
    given.code = ERASE_FLASH;
    given.connection = first;
    rig.workflow.OnBootNotice(given);  // the first press ends "No Response"
    ASSERT_EQ(rig.workflow.Outcome(), UpdateOutcome::NoResponse);

    rig.Press();  // a new press, a new connection
    ASSERT_GT(rig.engine.Connection(), first);
    ASSERT_EQ(rig.workflow.Outcome(), UpdateOutcome::None);
    const std::vector<std::string> statuses = rig.view.Of("status");
    rig.workflow.OnBootNotice(given);  // the old worker's give-up, delivered late
    EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::None);
    EXPECT_EQ(rig.view.Of("status"), statuses);
    // The current connection's notice still acts.
    given.connection = rig.engine.Connection();
    given.code = READ_BOOT_INFO;
    rig.workflow.OnBootNotice(given);
    EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::NoResponse);
}

// Closed while a connect attempt runs: the runner stops the worker and closes the device behind
// the step, and the hold goes only after that; nothing was written.
TEST(Lifecycle, ClosedDuringAConnectStepReleasesTheHoldAfterTheDeviceCloses) {
    const std::string key = UniqueHoldKey("connect-close");
    Rig rig({BootNode(OnlyAtTheSearch)});
    rig.bus.SetHoldKey(key);
    rig.workflow.OnOneKeyUpdate();
    ASSERT_TRUE(rig.pump.Until([&] { return rig.workflow.ConnectCalls() >= 2; }));
    ASSERT_TRUE(rig.workflow.StepRunning());
    EXPECT_EQ(rig.workflow.Hold().Key(), key);
    rig.workflow.Abandon();
    EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::Interrupted);
    ASSERT_TRUE(rig.pump.Settle());
    EXPECT_FALSE(rig.engine.Device().IsOpen());
    EXPECT_EQ(rig.workflow.Hold().Key(), "");
    EXPECT_EQ(rig.bus.ReportsWritten(), 0u);
}

// Two tablets of one bus pressed at once, the request to one of them never leaving: each press
// hears its own request's fate, never the other's. The one whose request went out goes on to
// its boot loader; the other ends at once naming its own node, nothing written to it.
TEST(Lifecycle, TwoTabletsSwitchedAtOnceEachHearsItsOwnRequest) {
    const ProductRecord p = ShippedProduct();
    const auto node = [&](const char* path, const char* port) {
        return Interface(path, static_cast<std::uint16_t>(p.bootVendorId),
                         static_cast<std::uint16_t>(p.bootProductId), p.bootInterfaceNumber, port);
    };
    ScriptedInterface refusing = node("/dev/fake/tablet-b", "7-32");
    refusing.switchUnsent = {"/dev/bus/usb/007/032", HidOpenError::Denied, "permission denied"};
    ScriptedHidBus bus({node("/dev/fake/tablet-a", "7-31"), refusing});
    bus.SetBlockingReads(true);
    CSharedHidPlatform shared(bus);

    struct Tablet {
        explicit Tablet(CSharedHidPlatform& bus, const char* port)
            : platform(bus.NewClient()),
              device(*platform),
              engine(device, clock),
              workflow(engine, view, &target) {
            workflow.SetProducts({ShippedProduct()});
            workflow.SetDevicePort(port);
            workflow.SetStepPause(
                [](std::uint32_t, const std::function<bool()>& cancelled) { return !cancelled(); });
        }
        std::unique_ptr<IHidPlatform> platform;
        FakeClock clock;
        RecordingNotifyTarget target;
        RecordingView view;
        CHidDevice device;  // the engine's connection
        CBootEngine engine;
        CUpdateWorkflow workflow;
        CPressPump pump{workflow, target};
    };
    Tablet a(shared, "7-31");
    Tablet b(shared, "7-32");
    a.workflow.OnOneKeyUpdate();
    b.workflow.OnOneKeyUpdate();
    // Both searches, then both switch requests, before either result is looked at.
    ASSERT_TRUE(a.pump.DeliverNext());
    ASSERT_TRUE(b.pump.DeliverNext());
    ASSERT_TRUE(a.pump.Settle());
    ASSERT_TRUE(b.pump.Settle());

    EXPECT_EQ(a.workflow.Phase(), EUpdatePhase::ProveBootLoader);
    EXPECT_EQ(a.workflow.Outcome(), UpdateOutcome::None);
    EXPECT_EQ(a.view.Of("warning"), Strings{});
    EXPECT_EQ(b.workflow.Outcome(), UpdateOutcome::NoBootLoader);
    ASSERT_EQ(b.view.Of("warning"), Strings{kTextSwitchNotSent});
    EXPECT_NE(b.view.LastDetail().find("/dev/bus/usb/007/032"), std::string::npos)
        << b.view.LastDetail();
    EXPECT_EQ(b.workflow.AdviceNow(UpdateOutcome::NoBootLoader).find("tablet-a"),
              std::string::npos);
    a.workflow.Shutdown();
    b.workflow.Shutdown();
}

// Where the platform cannot tell a tablet's USB port, the connect step takes a boot loader only
// when it is the only one of the model listed; with two, it ends at once with nothing written.
struct NoPortCase {
    int bootLoaders;
    bool connects;
};

void PrintTo(const NoPortCase& c, std::ostream* out) {
    *out << c.bootLoaders << " boot loaders";
}

class NoPort : public testing::TestWithParam<NoPortCase> {};

TEST_P(NoPort, TakesABootLoaderOnlyWhenItIsTheOnlyOne) {
    std::vector<ScriptedInterface> nodes;
    for (int i = 0; i < GetParam().bootLoaders; ++i) {
        ScriptedInterface node = BootNode(Always);
        node.listed.node += "#" + std::to_string(i);
        node.listed.usbPort.clear();
        nodes.push_back(node);
    }
    Rig rig(std::move(nodes));
    rig.Press();
    if (GetParam().connects) {
        EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::None);
        EXPECT_EQ(rig.view.Status(), kTextBurning);
        return;
    }
    EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::NoBootLoader);
    EXPECT_EQ(rig.view.Status(), kTextBootLoaderUntold);
    EXPECT_EQ(rig.view.LastDetail(), kAdviceBootLoaderUntold);
    EXPECT_EQ(rig.bus.ReportsWritten(), 0u);
    EXPECT_FALSE(rig.engine.Device().IsOpen());
    EXPECT_FALSE(rig.workflow.Busy());
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, NoPort,
                         testing::Values(NoPortCase{1, true}, NoPortCase{2, false}));

}  // namespace
