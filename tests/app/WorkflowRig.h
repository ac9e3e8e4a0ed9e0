#pragma once
// The update workflow's test rig: the real engine and workflow on a scripted bus, a recording
// view and notice target, and the runner's waits written down instead of waited. Shared by the
// workflow's tests.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "PressPump.h"
#include "RecordingView.h"
#include "app/UpdateWorkflow.h"
#include "imagelib/Tolvane.h"
#include "tests/mock/FakeClock.h"
#include "tests/mock/RecordingNotifyTarget.h"
#include "tests/mock/ScriptedHidBus.h"
#include "tests/protocol/HexLines.h"

// Row 1 of the image library's device table: the product of the shipped configuration.
inline ProductRecord ShippedProduct() {
    SupportDeviceInfo rows[6] = {};
    (void)Kro_GetSupportDeviceList(rows);
    const SupportDeviceInfo& r = rows[0];
    return {r.vendorId,     r.productId,     r.interfaceNumber,
            r.bootVendorId, r.bootProductId, r.bootInterfaceNumber};
}

// A tablet identity the library has no image for, with the shipped boot-loader device.
inline ProductRecord ProductWithoutImage() {
    ProductRecord product = ShippedProduct();
    product.vendorId = 0x7777;
    return product;
}

inline std::size_t ImageLineCount(const ProductRecord& p) {
    HexLineList lines;
    (void)Kro_GetAsciiData(Kro_SetTabletType(p.vendorId, p.productId, p.interfaceNumber, 0),
                           &lines);
    return lines.size();
}

constexpr const char* kBootPath = "/dev/fake/usb1-1#vid_1209&pid_0007&mi_00";

inline ScriptedInterface BootNode(std::function<bool(int)> presentAt,
                                  HidOpenError openError = HidOpenError::None) {
    const ProductRecord p = ShippedProduct();
    ScriptedInterface node =
        Interface(kBootPath, static_cast<std::uint16_t>(p.bootVendorId),
                  static_cast<std::uint16_t>(p.bootProductId), p.bootInterfaceNumber);
    node.writeOpenError = openError;
    node.readOpenError = openError;
    node.presentAt = std::move(presentAt);
    return node;
}

using Strings = std::vector<std::string>;

inline bool Always(int) {
    return true;
}
inline bool OnlyAtTheSearch(int n) {
    return n == 1;
}

// Everything a workflow needs, built in order and torn down in reverse: the engine (and its
// worker) goes before the bus, the view and the notice target it uses.
struct Rig {
    explicit Rig(std::vector<ScriptedInterface> nodes,
                 std::vector<ProductRecord> products = {ShippedProduct()})
        : bus(std::move(nodes)),
          device(bus),
          engine(device, clock),
          workflow(engine, view, &target) {
        bus.SetBlockingReads(true);  // a worker's reads wait out their time-out
        workflow.SetProducts(std::move(products));
        // The runner's waits between steps are written down and take no time.
        workflow.SetStepPause([this](std::uint32_t ms, const std::function<bool()>& cancelled) {
            std::lock_guard lock(pauseMutex);
            pauses.push_back(std::to_string(ms));
            return !cancelled();
        });
    }

    // Presses the button and hands the runner's results to the workflow, as the window's event
    // loop would, until the press needs its runner no more.
    void Press() { ASSERT_TRUE(pump.Press()); }
    // Presses the button and answers the READ_BOOT_INFO of the connect step as the boot loader
    // does: the update erases only then.
    void PressUntilErasing() {
        Press();
        const std::uint8_t version[2] = {1, 2};
        workflow.OnBootReply(READ_BOOT_INFO, version);
    }
    // Presses the button with a small image and lets a boot loader that answers every frame but
    // READ_CRC carry the update to its check: the CRC's answer is left to the test.
    void PressUntilChecking() {
        const std::vector<std::string> lines = FlashImageLinesOf(DataRecords({16, 16, 8}));
        workflow.SetImage("", std::make_shared<const CFirmwareImage>(CFirmwareImage::FromLines(
                                  HexLineList(lines.begin(), lines.end()))));
        bus.SetResponder([](const Bytes& wire) {
            const Bytes plain = Unescape(wire);
            if (plain.empty() || plain[0] == READ_CRC) return Bytes{};
            return WireFrame({plain[0], 1, 2});
        });
        Press();
        ASSERT_TRUE(
            DeliverRepliesUntil([this] { return workflow.Phase() == EUpdatePhase::Check; }));
    }
    // Hands the worker's notices to the workflow in order, as the window's loop would, until
    // `done` holds; false when they stopped coming first.
    bool DeliverRepliesUntil(const std::function<bool()>& done) {
        const auto fromWorker = [](const BootNotice& n) {
            return n.kind == BootNoticeKind::Reply || n.kind == BootNoticeKind::NoReply;
        };
        while (!done()) {
            const bool more = target.WaitUntil(
                [&](const std::vector<BootNotice>& notices) {
                    return static_cast<std::size_t>(std::count_if(notices.begin(), notices.end(),
                                                                  fromWorker)) > repliesDelivered;
                },
                std::chrono::seconds(30));
            if (!more) return false;
            std::size_t seen = 0;
            for (const BootNotice& notice : target.Boot()) {
                if (!fromWorker(notice) || seen++ < repliesDelivered) continue;
                ++repliesDelivered;
                workflow.OnBootNotice(notice);
                break;
            }
        }
        return true;
    }
    // The runner's waits between steps, in ms ("200", ...).
    Strings StepWaits() {
        std::lock_guard lock(pauseMutex);
        return pauses;
    }
    // Whether a tick of the window shows the progress (it does from the update's begin on).
    bool TickShowsProgress() {
        const std::size_t before = view.Of("progress").size();
        workflow.OnTick();
        return view.Of("progress").size() > before;
    }

    // The engine's progress; (-1, -1) while nothing was ever queued.
    std::pair<std::int32_t, std::int32_t> Progress() {
        std::int32_t done = -1;
        std::int32_t total = -1;
        engine.GetProgress(done, total);
        return {done, total};
    }
    std::int32_t QueuedTotal() { return Progress().second; }

    FakeClock clock;
    ScriptedHidBus bus;
    RecordingNotifyTarget target;
    RecordingView view;
    std::mutex pauseMutex;
    Strings pauses;
    CHidDevice device;  // the engine's connection
    CBootEngine engine;
    CUpdateWorkflow workflow;
    CPressPump pump{workflow, target};
    std::size_t repliesDelivered = 0;  // worker notices handed over by DeliverRepliesUntil
};

// A key no other test or program uses.
inline std::string UniqueHoldKey(const char* name) {
    return std::string("test ") + name + " " +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}
