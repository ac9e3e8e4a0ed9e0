// The Windows HID layer under the whole update, on a scripted system: a boot loader with a
// single interface (its path names no interface), a tablet that stops taking output reports,
// and what --list makes of Windows paths.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "FakeWinHidSystem.h"
#include "app/StatusTexts.h"
#include "app/UpdateWorkflow.h"
#include "device/HidDevice.h"
#include "device/TabletInventory.h"
#include "device/windows/WinHidPlatform.h"
#include "tests/app/PressPump.h"
#include "tests/app/RecordingView.h"
#include "tests/device/WaitUntil.h"
#include "tests/mock/FakeClock.h"
#include "tests/mock/RecordingNotifyTarget.h"

namespace {

constexpr std::uint16_t kVid = MENDRIX_VENDOR_ID;
constexpr std::uint16_t kBootPid = MENDRIX_BOOT_PRODUCT_ID;

// HID interface paths as Windows writes them: with "&mi_xx" for an interface of a composite
// device, without it for a device of one interface (the boot loader).
std::string WinPath(std::uint16_t pid, int interfaceNumber) {
    char path[160];
    if (interfaceNumber < 0) {
        std::snprintf(path, sizeof path,
                      "\\\\?\\hid#vid_%04x&pid_%04x#6&2b3c4d5e&0&0000#"
                      "{4d1e55b2-f16f-11cf-88cb-001111000030}",
                      kVid, pid);
    } else {
        std::snprintf(path, sizeof path,
                      "\\\\?\\hid#vid_%04x&pid_%04x&mi_%02d#7&1a2b3c4d&0&0000#"
                      "{4d1e55b2-f16f-11cf-88cb-001111000030}",
                      kVid, pid, interfaceNumber);
    }
    return path;
}

const std::string kBootSingle = WinPath(kBootPid, -1);

ProductRecord Shipped() {
    return {kVid, MENDRIX_PRODUCT_ID_1, 2, kVid, kBootPid, 0};
}

bool HasNoReply(const std::vector<BootNotice>& notices) {
    for (const BootNotice& n : notices)
        if (n.kind == BootNoticeKind::NoReply) return true;
    return false;
}

// The window's workflow on the real engine, on the Windows layer, on the scripted system.
// Torn down in reverse: the workflow and the engine before the layer and the system.
struct UpdateRig {
    explicit UpdateRig(std::vector<FakeWinInterface> interfaces)
        : system(std::move(interfaces)),
          platform(&system),
          device(platform),
          engine(device, clock),
          workflow(engine, view, &target) {
        workflow.SetProducts({Shipped()});
    }
    ~UpdateRig() {
        system.ReleaseWriteWaits();
        // Bounded each time; the worker leaves once its call has returned.
        EXPECT_TRUE(WaitUntil([&] { return engine.StopWorker(); }));
    }
    // Presses the button and hands the press runner's results to the workflow, as the
    // window's event loop would.
    void Press() { ASSERT_TRUE(pump.Press()); }

    FakeClock clock{1000};
    CFakeWinHidSystem system;
    CWinHidPlatform platform;
    RecordingView view;
    // The engine's time of its first give-up, noted as the notice is posted.
    std::atomic<std::uint32_t> noReplyAt{0};
    RecordingNotifyTarget target{[this](const BootNotice& notice) {
        std::uint32_t none = 0;
        if (notice.kind == BootNoticeKind::NoReply)
            (void)noReplyAt.compare_exchange_strong(none, clock.NowMs());
    }};
    CHidDevice device;  // the engine's connection
    CBootEngine engine;
    CUpdateWorkflow workflow;
    CPressPump pump{workflow, target};
};

// The boot loader has one interface, so its path carries no "&mi_": it is interface 0 and is
// found. It takes no output report: every write waits its time-out and is cancelled, and the
// update (which erases nothing before READ_BOOT_INFO is answered) ends with READ_BOOT_INFO's
// "No Response" text within the time its tries allow.
TEST(WinStalledWrite, AnUpdateToATabletThatTakesNoReportsEndsWithNoResponseInTime) {
    UpdateRig rig({FakeWinInterface{kBootSingle, kVid, kBootPid}});
    rig.system.m_writesHang = true;
    // Waits that time out take no real time; the engine's clock moves by what they stood for.
    rig.system.SkipWaits([&](DWORD ms) { rig.clock.Advance(ms); });
    const std::uint32_t start = rig.clock.NowMs();
    rig.Press();
    ASSERT_TRUE(rig.workflow.Busy());
    EXPECT_EQ(rig.view.Status(), kTextBurning);

    ASSERT_TRUE(rig.target.WaitUntil(HasNoReply, std::chrono::seconds(60)));
    const std::uint32_t elapsed = rig.noReplyAt.load() - start;
    for (const BootNotice& notice : rig.target.Boot()) rig.workflow.OnBootNotice(notice);

    EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::NoResponse);
    EXPECT_EQ(rig.workflow.OutcomeText(), kTextNoResponseReadBootInfo);
    // Every try went out and all but the last waited the reply time-out; each try costs at most
    // its reply time-out, one write time-out and one read time-out (plus a pass), besides one
    // write that may have gone before.
    const std::uint32_t perTry =
        kReadBootInfoTimeoutMs + kHidWriteTimeoutMs + kHidReadTimeoutMs + 1;
    EXPECT_GE(elapsed, (kReadBootInfoTries - 1u) * kReadBootInfoTimeoutMs);
    EXPECT_LE(elapsed, kReadBootInfoTries * perTry + kHidWriteTimeoutMs + kHidReadTimeoutMs);
    std::size_t writes = 0;
    std::size_t cancels = 0;
    for (const std::string& e : rig.system.Events()) {
        writes += e.rfind("write " + kBootSingle, 0) == 0 ? 1 : 0;
        cancels += e == "cancel " + kBootSingle ? 1 : 0;
    }
    EXPECT_GE(writes, kReadBootInfoTries);
    EXPECT_LE(writes, kReadBootInfoTries + 1u);
    EXPECT_GE(cancels, writes);
    EXPECT_TRUE(rig.system.Written().empty());
}

// A write that the system never ends while the worker waits in it: the window's progress query
// answers at once, and closing the window gives up the worker after its bound and says the
// tablet stopped taking reports, instead of waiting for ever.
TEST(WinStalledWrite, AWriteThatNeverEndsBlocksNeitherTheProgressNorTheClose) {
    UpdateRig rig({FakeWinInterface{kBootSingle, kVid, kBootPid}});
    rig.system.m_writesHang = true;
    rig.Press();
    // Armed after the press (whose commands wait behind a write in progress): the worker's
    // first transmission comes after its first read wait.
    rig.system.HoldWriteWaits();
    ASSERT_TRUE(WaitUntil([&] { return rig.system.HeldWriteWaits() == 1; }));

    auto progress = std::async(std::launch::async, [&] {
        std::int32_t done = -1;
        std::int32_t total = -1;
        rig.engine.GetProgress(done, total);
        return std::make_pair(done, total);
    });
    ASSERT_EQ(progress.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // READ_BOOT_INFO's tries: nothing is erased before it is answered.
    EXPECT_EQ(progress.get(), std::make_pair(std::int32_t{0}, std::int32_t{kReadBootInfoTries}));

    rig.workflow.Abandon();
    EXPECT_EQ(rig.system.HeldWriteWaits(), 1u);  // the write was still under way
    EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::NoResponse);
    EXPECT_EQ(rig.view.Status(), kTextStoppedTakingReports);
    EXPECT_EQ(rig.view.Of("warning").back(), kTextStoppedTakingReports);
    // Nothing more can be started while the worker is inside the system.
    EXPECT_EQ(rig.view.Of("button").back(), "0");
    EXPECT_TRUE(rig.workflow.Busy());
}

// --list on Windows: the tablet running its firmware shows its interfaces with "&mi_xx"; in its
// boot loader it shows one interface without it. Both are found, as interface 0, and the node
// is the whole device path, not the part before its "?".
TEST(WinStalledWrite, ListNamesBothPathShapesWithTheirWholePath) {
    struct Case {
        const char* name;
        std::vector<FakeWinInterface> interfaces;
        ETabletMode mode;
        std::string node;
    };
    const std::string app0 = WinPath(kBootPid, 0);
    const std::string app1 = WinPath(kBootPid, 1);
    const std::vector<Case> cases = {
        {"application",
         {{app0, kVid, kBootPid}, {app1, kVid, kBootPid}},
         ETabletMode::Application,
         app0},
        {"boot loader", {{kBootSingle, kVid, kBootPid}}, ETabletMode::BootLoader, kBootSingle},
    };
    const CTabletModel model{{kVid, MENDRIX_PRODUCT_ID_1, 2}, {kVid, kBootPid, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeWinHidSystem system(c.interfaces);
        CWinHidPlatform platform(&system);
        ASSERT_TRUE(platform.Load());
        const std::vector<CAttachedTablet> tablets =
            ListAttachedTablets(platform, std::span<const CTabletModel>(&model, 1));
        ASSERT_EQ(tablets.size(), 1u);
        EXPECT_EQ(tablets[0].mode, c.mode);
        EXPECT_EQ(tablets[0].interfaceNumber, 0);
        EXPECT_EQ(tablets[0].node, c.node);
        EXPECT_EQ(tablets[0].access, ENodeAccess::Open);
        EXPECT_EQ(system.OpenFiles(), 0u);
        EXPECT_TRUE(system.Written().empty());
    }
}

}  // namespace
