// A whole update against the virtual tablet, spoken as raw reports through IHidPlatform:
// application mode, the switch, the five commands, and back to application mode.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "TabletFixture.h"
#include "TabletLink.h"
#include "base/Crc16.h"
#include "device/virtual/TabletFrameWriter.h"
#include "tests/mock/RecordingNotifyTarget.h"

namespace {

using std::chrono::milliseconds;

const std::string kApp0 = CVirtualTabletPlatform::InterfacePath(EVirtualTabletMode::Application, 0);
const std::string kBoot = CVirtualTabletPlatform::InterfacePath(EVirtualTabletMode::BootLoader, 0);

Bytes Pattern(std::size_t n, std::uint8_t first) {
    Bytes data(n);
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(first + i);
    return data;
}

// A ReadReport or WriteReport that must not wait for its time-out: generous enough never to
// flake, far below the 10 s it would otherwise take.
template <typename F>
bool ReturnsFalseAtOnce(F call) {
    const auto start = std::chrono::steady_clock::now();
    const bool result = call();
    return !result && std::chrono::steady_clock::now() - start < milliseconds(5000);
}

// Enumeration lists what the search judges by: the identity, the interface number and the USB
// port, the same port in both modes; the hold key follows the state file, not the port.
TEST(VirtualTabletSession, ListsEveryInterfaceWithItsIdentityNumberAndPort) {
    for (const char* options : {"", "start_in_boot=1"}) {
        auto platform = MakeTablet(options);
        ASSERT_TRUE(platform->Load());
        std::vector<HidInterfaceInfo> interfaces;
        ASSERT_TRUE(platform->EnumerateInterfaces(interfaces));
        ASSERT_FALSE(interfaces.empty()) << options;
        for (std::size_t i = 0; i < interfaces.size(); ++i) {
            const HidInterfaceInfo& listed = interfaces[i];
            EXPECT_TRUE(listed.hasIds);
            EXPECT_EQ(listed.vendorId, MENDRIX_VENDOR_ID);
            EXPECT_EQ(listed.productId, MENDRIX_BOOT_PRODUCT_ID);
            EXPECT_EQ(listed.interfaceNumber, static_cast<std::int32_t>(i)) << options;
            EXPECT_EQ(listed.usbPort, "1-1");
            EXPECT_EQ(platform->HoldKeyOf(listed), "") << "no state file, nothing shared";
        }
    }
}

TEST(VirtualTabletSession, UpdatesTheTabletAndReturnsToTheApplication) {
    auto platform = MakeTablet("boot_delay_ms=10,erase_ms=5,version=1.2");
    RecordingNotifyTarget notices;
    ASSERT_TRUE(platform->Load());
    ASSERT_TRUE(platform->RegisterDeviceNotifications(&notices));

    // Application mode: one device, interfaces 0 to 2, vendor V and product B.
    const std::vector<std::string> appPaths = Enumerate(*platform);
    ASSERT_EQ(appPaths.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_NE(appPaths[i].find("mi_0" + std::to_string(i)), std::string::npos) << appPaths[i];
    }
    const HidHandle write = platform->Open(appPaths[0], HidOpenMode::Write, nullptr);
    const HidHandle read = platform->Open(appPaths[0], HidOpenMode::Read, nullptr);
    ASSERT_NE(write, kNoHandle);
    ASSERT_NE(read, kNoHandle);
    EXPECT_NE(write, read);
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    ASSERT_TRUE(platform->GetAttributes(read, vendorId, productId));
    EXPECT_EQ(vendorId, MENDRIX_VENDOR_ID);
    EXPECT_EQ(productId, MENDRIX_BOOT_PRODUCT_ID);

    // The switch request: the tablet leaves at once and its handles die.
    std::uint8_t text[12] = {};
    (void)platform->GetIndexedString(read, 200, text, sizeof text);
    EXPECT_TRUE(Enumerate(*platform).empty());
    EXPECT_FALSE(platform->GetAttributes(read, vendorId, productId));
    std::uint8_t report[kHidReportSize] = {};
    EXPECT_TRUE(ReturnsFalseAtOnce([&] { return platform->ReadReport(read, report, 10000); }));
    EXPECT_TRUE(ReturnsFalseAtOnce(
        [&] { return platform->WriteReport(write, report, 10000) == EHidWrite::Written; }));
    platform->Close(write);
    platform->Close(read);

    // Back as a boot loader with interface 0 only.
    ASSERT_TRUE(notices.WaitForDevice(DeviceEvent::Arrival, 1, kBusBound));
    EXPECT_EQ(Enumerate(*platform), std::vector<std::string>{kBoot});
    CTabletLink link(*platform);
    ASSERT_TRUE(link.Open("mi_00"));
    ASSERT_TRUE(platform->GetAttributes(link.Handle(), vendorId, productId));
    EXPECT_EQ(productId, MENDRIX_BOOT_PRODUCT_ID);

    EXPECT_EQ(link.Transact({1}), (Bytes{1, 1, 2}));
    EXPECT_EQ(link.Transact({2}), Bytes{2});
    // Two frames; the address base of the first carries into the second. Bit 31 set or not,
    // the data lands in program flash; boot flash stays untouched.
    const Bytes low = Pattern(16, 0x00);
    const Bytes high = Pattern(16, 0x40);
    EXPECT_EQ(link.Transact(ProgramRequest({Linear(0x1D00), Record(0x0000, 0, low)})), Bytes{3});
    EXPECT_EQ(link.Transact(
                  ProgramRequest({Record(0x0010, 0, low), Linear(0x9D00), Record(0x0020, 0, high),
                                  Linear(0x1FC0), Record(0x0000, 0, high), Record(0, 1, {})})),
              Bytes{3});

    Bytes image = low;
    image.insert(image.end(), low.begin(), low.end());
    image.insert(image.end(), high.begin(), high.end());
    Bytes flash(image.size());
    platform->ReadFlash(0x9D000000, flash.data(), static_cast<std::uint32_t>(flash.size()));
    EXPECT_EQ(flash, image);
    Bytes bootFlash(16);
    platform->ReadFlash(0x1FC00000, bootFlash.data(), 16);
    EXPECT_EQ(bootFlash, Bytes(16, 0xFF));

    const std::uint16_t crc = Crc16(image.data(), static_cast<std::uint32_t>(image.size()));
    const Bytes crcAnswer{4, static_cast<std::uint8_t>(crc & 0xFF),
                          static_cast<std::uint8_t>(crc >> 8)};
    EXPECT_EQ(link.Transact(ReadCrcRequest(0x9D000000, 48)), crcAnswer);
    EXPECT_EQ(link.Transact(ReadCrcRequest(0x1D000000, 48)), crcAnswer);

    // RUN_APPLICATION: no answer; the tablet comes back in application mode.
    ASSERT_TRUE(link.Send({5}));
    ASSERT_TRUE(platform->WaitForMode(EVirtualTabletMode::Application, kBusBound));
    ASSERT_TRUE(notices.WaitForDevice(DeviceEvent::Arrival, 4, kBusBound));
    EXPECT_EQ(Enumerate(*platform).size(), 3u);
    EXPECT_FALSE(link.Drain().has_value());

    // Removal of the three application interfaces, arrival of the boot loader, its removal,
    // arrival of the application interfaces.
    std::vector<std::pair<DeviceEvent, std::string>> seen;
    for (const auto& n : notices.Device()) seen.emplace_back(n.event, n.path);
    const std::vector<std::pair<DeviceEvent, std::string>> expected = {
        {DeviceEvent::RemoveComplete, appPaths[0]}, {DeviceEvent::RemoveComplete, appPaths[1]},
        {DeviceEvent::RemoveComplete, appPaths[2]}, {DeviceEvent::Arrival, kBoot},
        {DeviceEvent::RemoveComplete, kBoot},       {DeviceEvent::Arrival, appPaths[0]},
        {DeviceEvent::Arrival, appPaths[1]},        {DeviceEvent::Arrival, appPaths[2]},
    };
    EXPECT_EQ(seen, expected);

    const CVirtualTabletStats stats = platform->Stats();
    EXPECT_EQ(stats.framesReceived, 7u);
    EXPECT_EQ(stats.framesAnswered, 6u);
    EXPECT_EQ(stats.programFrames, 2u);
    EXPECT_EQ(stats.framesRejected, 0u);
    EXPECT_EQ(stats.departures, 2u);
    EXPECT_EQ(stats.arrivals, 2u);
    platform->UnregisterDeviceNotifications();
}

// True when an escaping DLE is the last byte of the first report.
bool EscapeEndsFirstReport(const Bytes& frame) {
    bool escaped = false;
    for (std::size_t i = 1; i < frame.size(); ++i) {
        const bool isEscape = !escaped && frame[i] == 0x10;
        if (i == kHidReportDataSize - 1) return isEscape;
        escaped = isEscape;
    }
    return false;
}

// A tablet left in its boot loader by an interrupted update: no switch, no trip off the bus.
TEST(VirtualTabletSession, StartedInTheBootLoaderItAnswersAtOnce) {
    auto platform = MakeTablet("start_in_boot=1");
    EXPECT_EQ(platform->Mode(), EVirtualTabletMode::BootLoader);
    EXPECT_EQ(Enumerate(*platform), std::vector<std::string>{kBoot});
    CTabletLink link(*platform);
    ASSERT_TRUE(link.Open(":boot&"));
    EXPECT_EQ(link.Transact({1}), (Bytes{1, 1, 2}));
    EXPECT_EQ(link.Transact({2}), Bytes{2});
    // The boot loader has no switch request to obey; it stays where it is.
    std::uint8_t text[12] = {};
    EXPECT_FALSE(platform->GetIndexedString(link.Handle(), 200, text, sizeof text).answered);
    EXPECT_EQ(link.Transact({1}), (Bytes{1, 1, 2}));
    EXPECT_EQ(platform->Stats().departures, 0u);
    EXPECT_EQ(platform->Stats().arrivals, 0u);
}

TEST(VirtualTabletSession, AFrameWhoseEscapeEndsAReportIsRead) {
    // Data bytes of 0x10 are all escaped. An address byte that needs escaping or not moves the
    // frame by one, so one of the two puts an escaping DLE last in the first report and its
    // escaped byte first in the second.
    for (const std::uint16_t address : {0x0000, 0x0010}) {
        const Bytes data(40, 0x10);
        const Bytes request = ProgramRequest({Linear(0x1D00), Record(address, 0, data)});
        Bytes frame(TabletFrameSize(static_cast<std::uint16_t>(request.size())));
        frame.resize(EncodeTabletFrame(request.data(), static_cast<std::uint16_t>(request.size()),
                                       frame.data(), static_cast<std::uint16_t>(frame.size())));
        if (!EscapeEndsFirstReport(frame)) continue;
        CBootTablet tablet("boot_delay_ms=1,erase_ms=0");
        ASSERT_TRUE(tablet.Start());
        ASSERT_TRUE(tablet.link.SendStream(frame));
        EXPECT_EQ(tablet.link.Receive(), Bytes{3});
        Bytes flash(data.size());
        tablet.platform->ReadFlash(0x1D000000 + address, flash.data(),
                                   static_cast<std::uint32_t>(flash.size()));
        EXPECT_EQ(flash, data);
        return;
    }
    FAIL() << "no frame put an escape at the end of the first report";
}

TEST(VirtualTabletSession, EveryOpenHandleGetsItsOwnCopyOfAnAnswer) {
    CBootTablet tablet("boot_delay_ms=1");
    ASSERT_TRUE(tablet.Start());
    CTabletLink other(*tablet.platform);
    ASSERT_TRUE(other.Open(":boot&"));
    ASSERT_TRUE(tablet.link.Send({1}));
    EXPECT_EQ(other.Receive(), (Bytes{1, 1, 2}));
    EXPECT_EQ(tablet.link.Receive(), (Bytes{1, 1, 2}));
}

TEST(VirtualTabletSession, OpenFailsForPathsNotOnTheBus) {
    auto platform = MakeTablet("boot_delay_ms=1");
    HidOpenError error = HidOpenError::None;
    EXPECT_EQ(platform->Open(kBoot, HidOpenMode::Read, &error), kNoHandle);
    EXPECT_EQ(error, HidOpenError::Missing);
    EXPECT_EQ(platform->Open("virtual:nothing", HidOpenMode::Read, &error), kNoHandle);
    EXPECT_NE(platform->Open(kApp0, HidOpenMode::Read, &error), kNoHandle);
}

TEST(VirtualTabletSession, ClosingAHandleEndsAReadWaitingOnIt) {
    auto platform = MakeTablet("");
    const HidHandle handle = platform->Open(kApp0, HidOpenMode::Read, nullptr);
    ASSERT_NE(handle, kNoHandle);
    std::atomic<bool> endedAtOnce{false};
    std::atomic<bool> started{false};
    std::thread reader([&] {
        std::uint8_t report[kHidReportSize];
        started = true;
        endedAtOnce =
            ReturnsFalseAtOnce([&] { return platform->ReadReport(handle, report, 10000); });
    });
    while (!started) std::this_thread::yield();
    platform->Close(handle);
    reader.join();
    EXPECT_TRUE(endedAtOnce);
}

// The window thread enumerates, opens and closes while a worker reads and writes.
TEST(VirtualTabletSession, ServesTwoThreadsAtOnce) {
    CBootTablet tablet("boot_delay_ms=1,erase_ms=0");
    ASSERT_TRUE(tablet.Start());
    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    std::thread worker([&] {
        for (int i = 0; i < 40; ++i) {
            if (tablet.link.Transact({1}) == Bytes{1, 1, 2}) ++answered;
        }
        done = true;
    });
    std::uint8_t flash[8];
    while (!done) {
        for (const std::string& path : Enumerate(*tablet.platform)) {
            const HidHandle h = tablet.platform->Open(path, HidOpenMode::Read, nullptr);
            std::uint16_t vendorId = 0;
            std::uint16_t productId = 0;
            EXPECT_TRUE(tablet.platform->GetAttributes(h, vendorId, productId));
            tablet.platform->Close(h);
        }
        tablet.platform->ReadFlash(0x1D000000, flash, sizeof flash);
        (void)tablet.platform->Stats();
    }
    worker.join();
    EXPECT_EQ(answered, 40);
}

}  // namespace
