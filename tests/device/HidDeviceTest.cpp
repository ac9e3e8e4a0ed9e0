// CHidDevice against a scripted platform: the search and its matching rule, the handles it
// leaves, the report layout, reads, the switch request, the registration and the states.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "FakeHidPlatform.h"
#include "WaitUntil.h"
#include "base/NotifyTarget.h"
#include "device/HidDevice.h"
#include "tests/mock/RecordingNotifyTarget.h"

namespace {

constexpr HidOpenError kOpens = HidOpenError::None;
constexpr HidOpenError kDenied = HidOpenError::Denied;
constexpr HidOpenError kBusy = HidOpenError::Busy;
constexpr HidOpenError kMissing = HidOpenError::Missing;

constexpr std::uint16_t kVid = 0x1209;
constexpr std::uint16_t kPid = 0x0007;

const std::string kPathMi00 = "/dev/hidraw0?usb=1-2:1.0&vid_1209&pid_0007&mi_00";
const std::string kPathMi02 = "/dev/hidraw1?usb=1-2:1.2&vid_1209&pid_0007&mi_02";
// Windows paths: a composite device's interface, and the one interface of a device that has one.
const std::string kWinMi02 = "\\\\?\\HID#VID_1209&PID_0007&MI_02#7&1a2b3c&0&0000#{4d1e55b2}";
const std::string kWinSingle = "\\\\?\\hid#vid_1209&pid_0007#6&2b3c4d&0&0000#{4d1e55b2}";

struct MatchCase {
    const char* name;
    std::vector<FakeInterface> interfaces;
    std::int32_t vendorId;
    std::int32_t productId;
    std::int32_t interfaceNumber;
    int acceptedIndex;  // -1: nothing accepted
};

class MatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchTest, AcceptsFirstMatchingInterfaceOnly) {
    const MatchCase& c = GetParam();
    FakeHidPlatform platform;
    platform.m_interfaces = c.interfaces;
    RecordingNotifyTarget window;
    {
        CHidDevice device(platform);
        const std::int32_t result =
            device.OpenBootDevice(c.vendorId, c.productId, &window, c.interfaceNumber);

        EXPECT_EQ(platform.m_beginCalls, 1);
        EXPECT_EQ(platform.m_endCalls, 1);
        if (c.acceptedIndex < 0) {
            EXPECT_EQ(result, 0);
            EXPECT_FALSE(device.IsOpen());
            EXPECT_EQ(platform.OpenHandleCount(), 0u);
            EXPECT_EQ(platform.m_registerCalls, 0);
            EXPECT_EQ(device.DevicePath(), "");
            // Every interface was looked at, and the one past the end was asked for.
            EXPECT_EQ(platform.m_pathsAsked.size(), c.interfaces.size() + 1);
        } else {
            const auto accepted = static_cast<std::size_t>(c.acceptedIndex);
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(device.IsOpen());
            EXPECT_EQ(platform.OpenHandleCount(), 2u);
            EXPECT_EQ(platform.m_registerCalls, 1);
            EXPECT_EQ(platform.m_registeredTarget, &window);
            EXPECT_EQ(device.DevicePath(), c.interfaces[accepted].path);
            // The search stopped at the accepted interface.
            EXPECT_EQ(platform.m_pathsAsked.size(), accepted + 1);
        }
    }
    EXPECT_EQ(platform.OpenHandleCount(), 0u);
    EXPECT_EQ(platform.m_violations, 0);
}

FakeInterface Iface(std::string path, std::uint16_t vid = kVid, std::uint16_t pid = kPid) {
    FakeInterface i;
    i.path = std::move(path);
    i.vendorId = vid;
    i.productId = pid;
    return i;
}

FakeInterface Failing(std::string path, HidOpenError writeError, HidOpenError readError,
                      bool attributes) {
    FakeInterface i = Iface(std::move(path));
    i.writeOpenError = writeError;
    i.readOpenError = readError;
    i.attributesFail = attributes;
    return i;
}

INSTANTIATE_TEST_SUITE_P(
    Rule, MatchTest,
    ::testing::Values(
        MatchCase{"Mi02Lower", {Iface(kPathMi00), Iface(kPathMi02)}, kVid, kPid, 2, 1},
        MatchCase{"Mi02Upper", {Iface("/DEV/X&MI_02")}, kVid, kPid, 2, 0},
        MatchCase{"OnlyMi00", {Iface(kPathMi00)}, kVid, kPid, 2, -1},
        MatchCase{"Mi00ForZero", {Iface(kPathMi02), Iface(kPathMi00)}, kVid, kPid, 0, 1},
        MatchCase{"Mi010ForTen", {Iface("/d&mi_10"), Iface("/d&mi_010")}, kVid, kPid, 10, 1},
        MatchCase{"OccurrenceAtStart", {Iface("mi_02&x")}, kVid, kPid, 2, -1},
        // The first occurrence counts, even when a later one would qualify.
        MatchCase{"FirstOccurrenceAtStart", {Iface("MI_02&mi_02")}, kVid, kPid, 2, -1},
        MatchCase{"NoMiAnyInterface", {Iface("/dev/hidraw9")}, kVid, kPid, -1, 0},
        // A single-interface device: Windows names its interface by the USB identity alone.
        MatchCase{"SingleInterfaceIsZero", {Iface(kWinSingle)}, kVid, kPid, 0, 0},
        MatchCase{"SingleInterfaceIsNotTwo", {Iface(kWinSingle)}, kVid, kPid, 2, -1},
        MatchCase{"SingleInterfaceAfterComposite",
                  {Iface(kWinMi02), Iface(kWinSingle)},
                  kVid,
                  kPid,
                  0,
                  1},
        MatchCase{"CompositeKeepsItsRule", {Iface(kWinMi02)}, kVid, kPid, 0, -1},
        MatchCase{"NoIdentityNoInterface", {Iface("/dev/hidraw9")}, kVid, kPid, 0, -1},
        MatchCase{
            "MiWithoutZeroIsNoSingle", {Iface("/d&vid_1209&pid_0007&mi_1")}, kVid, kPid, 0, -1},
        MatchCase{
            "AnyInterfaceFirstOfTwo", {Iface(kPathMi02), Iface(kPathMi00)}, kVid, kPid, -1, 0},
        MatchCase{"TwoMatchesFirstWins",
                  {Iface(kPathMi02), Iface(kPathMi02 + "&b"), Iface(kPathMi02 + "&c")},
                  kVid,
                  kPid,
                  2,
                  0},
        MatchCase{"OtherVendorSkipped",
                  {Iface(kPathMi02, 0x1208), Iface(kPathMi02 + "&b")},
                  kVid,
                  kPid,
                  2,
                  1},
        MatchCase{"OtherProduct", {Iface(kPathMi02, kVid, 0x0008)}, kVid, kPid, 2, -1},
        MatchCase{"VendorAbove16Bits", {Iface(kPathMi02)}, kVid + 0x10000, kPid, -1, -1},
        MatchCase{"ProductAbove16Bits", {Iface(kPathMi02)}, kVid, kPid + 0x10000, -1, -1},
        MatchCase{"NegativeVendor", {Iface(kPathMi02, 0xFFFF)}, -1, kPid, -1, -1},
        MatchCase{"NegativeProduct", {Iface(kPathMi02, kVid, 0xFFFF)}, kVid, -1, -1, -1},
        MatchCase{"WriteOpenFails", {Failing(kPathMi02, kBusy, kOpens, false)}, kVid, kPid, 2, -1},
        MatchCase{"ReadOpenFails", {Failing(kPathMi02, kOpens, kBusy, false)}, kVid, kPid, 2, -1},
        MatchCase{"AttributesFail", {Failing(kPathMi02, kOpens, kOpens, true)}, kVid, kPid, 2, -1},
        MatchCase{"FailedThenGood",
                  {Failing(kPathMi02, kDenied, kDenied, false), Iface(kPathMi02 + "&b")},
                  kVid,
                  kPid,
                  2,
                  1},
        MatchCase{"NoInterfaces", {}, kVid, kPid, -1, -1}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return info.param.name; });

TEST(HidDeviceSearch, OpensTwiceBeforeAttributesForEveryInterface) {
    FakeHidPlatform platform;
    platform.m_interfaces = {Iface("/a&mi_00"), Failing("/b&mi_00", kBusy, kOpens, false)};
    CHidDevice device(platform);
    EXPECT_EQ(device.OpenBootDevice(kVid, kPid, nullptr, 3), 0);
    const std::vector<std::string> expected = {
        "begin", "open W /a&mi_00", "open R /a&mi_00", "attributes", "close",
        "close", "open W /b&mi_00", "open R /b&mi_00", "close",      "end"};
    EXPECT_EQ(platform.m_events, expected);
}

TEST(HidDeviceSearch, UnloadedLibraryNeverSearches) {
    FakeHidPlatform platform;
    platform.m_loads = false;
    platform.m_interfaces = {Iface(kPathMi02)};
    CHidDevice device(platform);
    EXPECT_EQ(platform.m_loadCalls, 1);
    EXPECT_EQ(device.OpenBootDevice(kVid, kPid, nullptr, 2), 0);
    EXPECT_FALSE(device.IsOpen());
    EXPECT_TRUE(platform.m_events.empty());
}

TEST(HidDeviceSearch, EnumerationFailuresFindNothingAndReleaseTheList) {
    struct Case {
        bool starts;
        std::uint32_t errorAt;
    };
    for (const Case c : {Case{false, UINT32_MAX}, Case{true, 0}, Case{true, 1}}) {
        FakeHidPlatform platform;
        platform.m_enumerationStarts = c.starts;
        platform.m_enumerationErrorAt = c.errorAt;
        // Only the third interface would match: an error before it ends the search.
        platform.m_interfaces = {Iface(kPathMi00), Iface(kPathMi00 + "&b"), Iface(kPathMi02)};
        CHidDevice device(platform);
        EXPECT_EQ(device.OpenBootDevice(kVid, kPid, nullptr, 2), 0);
        EXPECT_FALSE(device.IsOpen());
        EXPECT_EQ(platform.OpenHandleCount(), 0u);
        EXPECT_EQ(platform.m_beginCalls, platform.m_endCalls) << c.errorAt;
    }
}

TEST(HidDeviceSearch, ReopeningReleasesHandlesAndRegistrationFirst) {
    FakeHidPlatform platform;
    platform.m_interfaces = {Iface(kPathMi02)};
    CHidDevice device(platform);
    ASSERT_EQ(device.OpenBootDevice(kVid, kPid, nullptr, 2), 1);
    platform.m_events.clear();
    ASSERT_EQ(device.OpenBootDevice(kVid, kPid, nullptr, 2), 1);
    const std::vector<std::string> before(platform.m_events.begin(), platform.m_events.begin() + 4);
    EXPECT_EQ(before, (std::vector<std::string>{"close", "close", "unregister", "begin"}));
    EXPECT_EQ(platform.OpenHandleCount(), 2u);
    EXPECT_EQ(platform.m_violations, 0);
}

TEST(HidDeviceSearch, FailedReopenLeavesClosedWithoutRegistration) {
    FakeHidPlatform platform;
    platform.m_interfaces = {Iface(kPathMi02)};
    CHidDevice device(platform);
    ASSERT_EQ(device.OpenBootDevice(kVid, kPid, nullptr, 2), 1);
    EXPECT_EQ(device.OpenBootDevice(kVid, kPid, nullptr, 5), 0);
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(platform.OpenHandleCount(), 0u);
    EXPECT_EQ(platform.m_registerCalls, platform.m_unregisterCalls);
}

TEST(HidDeviceSearch, LongPathIsCutTo499Characters) {
    FakeHidPlatform platform;
    const std::string longPath = "/dev/hidraw1?" + std::string(600, 'x') + "&mi_02";
    platform.m_interfaces = {Iface(longPath)};
    CHidDevice device(platform);
    ASSERT_EQ(device.OpenBootDevice(kVid, kPid, nullptr, 2), 1);
    EXPECT_EQ(device.DevicePath().size(), kDevicePathSize - 1);
    EXPECT_EQ(device.DevicePath(), longPath.substr(0, kDevicePathSize - 1));
}

TEST(HidDeviceSearch, DeniedInterfacesAreNamedOnceAndForgottenByTheNextSearch) {
    FakeHidPlatform platform;
    char ours[64];
    std::snprintf(ours, sizeof ours, "/dev/hidraw4?usb=1-1:1.0&vid_%04x&pid_%04x&mi_00",
                  static_cast<unsigned>(kVid), static_cast<unsigned>(kPid));
    platform.m_interfaces = {
        Failing("/dev/hidraw0", kDenied, kDenied, false),
        Failing("/dev/hidraw1", kOpens, kDenied, false),
        Failing("/dev/hidraw2", kBusy, kMissing, false),
        // Another maker's mouse: refused too, but not worth naming.
        Failing("/dev/hidraw3?usb=1-4:1.0&vid_046d&pid_c52b&mi_00", kDenied, kDenied, false),
        Failing(ours, kDenied, kDenied, false)};
    CHidDevice device(platform);
    EXPECT_EQ(device.OpenBootDevice(kVid, kPid, nullptr, -1), 0);
    EXPECT_EQ(device.DeniedPaths(), "/dev/hidraw0\n/dev/hidraw1\n" + std::string(ours) + "\n");

    platform.m_interfaces = {Iface("/dev/hidraw0")};
    EXPECT_EQ(device.OpenBootDevice(kVid, kPid, nullptr, -1), 1);
    EXPECT_EQ(device.DeniedPaths(), "");
}

TEST(HidDeviceRegistration, MadeOnAcceptReleasedOnClose) {
    struct Case {
        bool succeeds;
        int unregistersAfterClose;
    };
    for (const Case c : {Case{true, 1}, Case{false, 0}}) {
        FakeHidPlatform platform;
        platform.m_registrationSucceeds = c.succeeds;
        platform.m_interfaces = {Iface(kPathMi02)};
        RecordingNotifyTarget window;
        CHidDevice device(platform);
        // The outcome of the registration does not decide whether the device is open.
        ASSERT_EQ(device.OpenBootDevice(kVid, kPid, &window, 2), 1);
        EXPECT_EQ(platform.m_registerCalls, 1);
        device.Close();
        EXPECT_FALSE(device.IsOpen());
        EXPECT_EQ(platform.OpenHandleCount(), 0u);
        EXPECT_EQ(platform.m_unregisterCalls, c.unregistersAfterClose);
    }
}

TEST(HidDeviceState, OperationsWhileClosedTouchNothing) {
    FakeHidPlatform platform;
    CHidDevice device(platform);
    std::uint8_t buffer[256] = {};
    const std::uint8_t frame[3] = {1, 2, 3};
    device.Close();
    device.RequestBootMode();
    device.WriteReports(frame, 3);
    EXPECT_EQ(device.ReadReport(buffer), 0);
    EXPECT_TRUE(platform.m_events.empty());
    EXPECT_EQ(platform.ReadCalls(), 0u);
    EXPECT_EQ(platform.WriteCalls(), 0u);
    EXPECT_TRUE(platform.m_stringIndexes.empty());
}

class OpenDeviceTest : public ::testing::Test {
protected:
    OpenDeviceTest() {
        m_platform.m_interfaces = {Iface(kPathMi02)};
        m_opened = m_device.OpenBootDevice(kVid, kPid, nullptr, 2);
    }
    FakeHidPlatform m_platform;
    CHidDevice m_device{m_platform};
    std::int32_t m_opened = 0;
};

TEST_F(OpenDeviceTest, RequestBootModeAsksString200With12BytesThroughReadHandle) {
    ASSERT_EQ(m_opened, 1);
    m_device.RequestBootMode();
    ASSERT_EQ(m_platform.m_stringIndexes.size(), 1u);
    EXPECT_EQ(m_platform.m_stringIndexes[0], 200u);
    EXPECT_EQ(m_platform.m_stringSizes[0], 12u);
    EXPECT_EQ(m_platform.m_stringHandles[0], m_platform.LastReadHandle());
}

TEST_F(OpenDeviceTest, ReadReportDropsReportIdAndReturns64) {
    ASSERT_EQ(m_opened, 1);
    Report report;
    for (std::size_t i = 0; i < report.size(); ++i) report[i] = static_cast<std::uint8_t>(i);
    m_platform.QueueInput(report);
    std::uint8_t buffer[256];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(m_device.ReadReport(buffer), 64);
    for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(buffer[i], i + 1) << i;
    EXPECT_EQ(buffer[64], 0xEE);  // nothing past the 64 data bytes
    EXPECT_EQ(m_platform.m_readTimeouts, std::vector<std::uint32_t>{100});
}

TEST_F(OpenDeviceTest, ReadReportTimeOutGivesZero) {
    ASSERT_EQ(m_opened, 1);
    std::uint8_t buffer[256] = {};
    EXPECT_EQ(m_device.ReadReport(buffer), 0);
    EXPECT_EQ(m_platform.m_readTimeouts, std::vector<std::uint32_t>{100});
}

struct WriteCase {
    std::int32_t length;
    std::size_t reports;
    std::size_t dataInLast;
};

class WriteReportsTest : public OpenDeviceTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteReportsTest, SplitsIntoReportsFilledWithFF) {
    ASSERT_EQ(m_opened, 1);
    const WriteCase c = GetParam();
    std::vector<std::uint8_t> frame(c.length > 0 ? static_cast<std::size_t>(c.length) : 1);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i % 251);
    m_platform.m_writesSucceed = false;  // failed writes do not stop the following reports
    m_device.WriteReports(frame.data(), c.length);

    ASSERT_EQ(m_platform.m_written.size(), c.reports);
    for (std::size_t k = 0; k < c.reports; ++k) {
        const Report& r = m_platform.m_written[k];
        const std::size_t data = k + 1 == c.reports ? c.dataInLast : 64;
        EXPECT_EQ(r[0], 0) << k;
        for (std::size_t i = 0; i < 64; ++i) {
            const std::uint8_t expected = i < data ? frame[k * 64 + i] : 0xFF;
            ASSERT_EQ(r[1 + i], expected) << "report " << k << " byte " << i;
        }
        EXPECT_EQ(m_platform.m_writeTimeouts[k], kHidWriteTimeoutMs);
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, WriteReportsTest,
                         ::testing::Values(WriteCase{0, 0, 0}, WriteCase{-5, 0, 0},
                                           WriteCase{1, 1, 1}, WriteCase{64, 1, 64},
                                           WriteCase{65, 2, 1}, WriteCase{128, 2, 64},
                                           WriteCase{129, 3, 1}, WriteCase{1000, 16, 40}));

TEST_F(OpenDeviceTest, FailedWritesToAnInterfaceStillListedAreNotALoss) {
    ASSERT_EQ(m_opened, 1);
    m_platform.m_writesSucceed = false;
    const std::uint8_t frame[200] = {};
    EXPECT_FALSE(m_device.WriteReports(frame, sizeof frame));
    EXPECT_EQ(m_platform.m_written.size(), 4u);
    EXPECT_FALSE(m_device.IsLost());
    EXPECT_TRUE(m_device.StillPresent());
}

// A device that stopped taking reports: once one report has waited out its time-out, the frame
// cannot arrive whole, and the rest goes without waiting (one time-out per frame, not per
// report). A write that failed otherwise leaves the next its full time-out.
TEST_F(OpenDeviceTest, AfterAWriteTimedOutTheRestOfTheFrameGoesWithoutWaiting) {
    ASSERT_EQ(m_opened, 1);
    struct Case {
        bool timesOut;
        std::vector<std::uint32_t> timeouts;
    };
    const std::uint32_t full = kHidWriteTimeoutMs;
    for (const Case& c : {Case{true, {full, 0, 0, 0}}, Case{false, {full, full, full, full}}}) {
        m_platform.m_writesSucceed = false;
        m_platform.m_writesTimeOut = c.timesOut;
        m_platform.m_writeTimeouts.clear();
        const std::uint8_t frame[200] = {};
        EXPECT_FALSE(m_device.WriteReports(frame, sizeof frame));
        EXPECT_EQ(m_platform.m_writeTimeouts, c.timeouts) << c.timesOut;
        EXPECT_FALSE(m_device.IsLost());
    }
    // The next frame starts with the full time-out again.
    m_platform.m_writesSucceed = true;
    m_platform.m_writeTimeouts.clear();
    const std::uint8_t frame[70] = {};
    EXPECT_TRUE(m_device.WriteReports(frame, sizeof frame));
    EXPECT_EQ(m_platform.m_writeTimeouts, (std::vector<std::uint32_t>{full, full}));
}

TEST_F(OpenDeviceTest, AFailedWriteToAnInterfaceNoLongerListedLosesTheDevice) {
    ASSERT_EQ(m_opened, 1);
    m_platform.m_writesSucceed = false;
    m_platform.m_interfaces.clear();  // unplugged
    const std::uint8_t frame[200] = {};
    EXPECT_FALSE(m_device.WriteReports(frame, sizeof frame));
    EXPECT_EQ(m_platform.m_written.size(), 1u);  // nothing more is sent after it
    EXPECT_TRUE(m_device.IsLost());
    EXPECT_FALSE(m_device.StillPresent());
    m_device.Close();
    EXPECT_FALSE(m_device.IsLost());
}

// The window thread searches, opens and closes while the worker of an earlier connection goes
// on reading and writing: no handle may be closed or replaced under a read or a write.
TEST(HidDeviceThreads, OpenCloseWhileAnotherThreadReadsAndWrites) {
    FakeHidPlatform platform;
    platform.m_interfaces = {Iface(kPathMi02)};
    CHidDevice device(platform);
    ASSERT_EQ(device.OpenBootDevice(kVid, kPid, nullptr, 2), 1);

    constexpr int kCycles = 300;
    std::atomic<bool> done{false};
    std::atomic<int> passes{0};
    std::thread worker([&] {
        std::uint8_t buffer[256];
        const std::uint8_t frame[100] = {1};
        while (!done) {
            device.WriteReports(frame, sizeof frame);
            (void)device.ReadReport(buffer);
            ++passes;
        }
    });
    for (int i = 0; i < kCycles; ++i) {
        if (i % 2 == 0) {
            device.Close();
        } else {
            EXPECT_EQ(device.OpenBootDevice(kVid, kPid, nullptr, 2), 1);
        }
        platform.QueueInput(Report{});
        // Let the worker make passes in each state, so that both sides truly interleave.
        const int before = passes;
        if (!WaitUntil([&] { return passes > before + 1; })) {
            ADD_FAILURE() << "no progress of the worker in cycle " << i;
            break;  // the threads still have to be joined
        }
    }
    done = true;
    worker.join();
    device.Close();
    EXPECT_EQ(platform.Violations(), 0);
    EXPECT_EQ(platform.OpenHandleCount(), 0u);
}

}  // namespace
