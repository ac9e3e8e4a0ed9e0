// The Linux HID layer on a fake sysfs tree, with socket pairs for device nodes: enumeration,
// opens, attributes, report framing, reads and writes within their time-outs, the string
// request through usbfs, and uevent notices; then CHidDevice on top of it.

#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <poll.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "FakeLinuxSystem.h"
#include "WaitUntil.h"
#include "device/HidDevice.h"
#include "device/linux/HidrawUevent.h"
#include "device/linux/LinuxHidPlatform.h"
#include "tests/mock/RecordingNotifyTarget.h"

namespace {

// How long a notice from the monitor thread may take.
constexpr std::chrono::seconds kNoticeBound{10};

// Receives one datagram within a bound; -1 when nothing came.
ssize_t ReceiveWithin(int fd, void* buffer, std::size_t size) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return -1;
    return ::recv(fd, buffer, size, MSG_DONTWAIT);
}

class LinuxLayerTest : public ::testing::Test {
protected:
    LinuxLayerTest() {
        m_btDevPath = m_tree.AddNode("hidraw1", "/devices/virtual/misc/uhid/0005:046D:B33D.0001");
        m_mi00DevPath = m_tree.AddUsbNode("hidraw2", "1-2", 0, 0x1209, 0x0007, 1, 5);
        m_mi02DevPath = m_tree.AddUsbNode("hidraw10", "1-2", 2, 0x1209, 0x0007, 1, 5);
        m_tree.WriteAttribute("/class/hidraw/junk", "not a node");
        m_bt = m_system.AddDevice(Node("hidraw1"), 0x046D, static_cast<std::int16_t>(0xB33D));
        m_mi00 = m_system.AddDevice(Node("hidraw2"), 0x1209, 0x0007);
        m_mi02 = m_system.AddDevice(Node("hidraw10"), 0x1209, 0x0007);
        m_usbfs = m_system.AddDevice(m_tree.Root() + "/dev/bus/usb/001/005");
    }
    std::string Node(const std::string& name) const { return m_tree.Root() + "/dev/" + name; }
    std::string BtPath() const { return Node("hidraw1"); }
    std::string Mi00Path() const { return Node("hidraw2"); }
    std::string Mi02Path() const { return Node("hidraw10"); }
    static HidInterfaceInfo Listed(std::string node, std::uint16_t vid, std::uint16_t pid,
                                   std::int32_t interfaceNumber, std::string usbPort) {
        return {std::move(node), true, vid, pid, interfaceNumber, std::move(usbPort)};
    }
    std::vector<HidInterfaceInfo> Enumerate() {
        std::vector<HidInterfaceInfo> interfaces;
        EXPECT_TRUE(m_platform.EnumerateInterfaces(interfaces));
        return interfaces;
    }
    std::string Uevent(const std::string& action, const std::string& devPath) {
        const std::string name = devPath.substr(devPath.rfind('/') + 1);
        return action + "@" + devPath + '\0' + "ACTION=" + action + '\0' + "DEVPATH=" + devPath +
               '\0' + "SUBSYSTEM=hidraw" + '\0' + "DEVNAME=" + name + '\0';
    }

    FakeSysfsTree m_tree;
    FakeLinuxSystem m_system;
    CLinuxHidPlatform m_platform{m_tree.Root(), &m_system};
    std::string m_btDevPath, m_mi00DevPath, m_mi02DevPath;
    CUniqueFd m_bt, m_mi00, m_mi02, m_usbfs;
};

TEST_F(LinuxLayerTest, EnumeratesNodesInNumberOrderWithInterfaceNumbers) {
    // The Bluetooth device is the one interface of its device, on no USB port.
    EXPECT_EQ(Enumerate(),
              (std::vector<HidInterfaceInfo>{Listed(BtPath(), 0x046d, 0xb33d, 0, ""),
                                             Listed(Mi00Path(), 0x1209, 0x0007, 0, "1-2"),
                                             Listed(Mi02Path(), 0x1209, 0x0007, 2, "1-2")}));
}

TEST_F(LinuxLayerTest, InterfaceNumberComesFromTheInterfaceAttribute) {
    m_tree.WriteAttribute(m_mi02DevPath + "/../../../bInterfaceNumber", "07");
    const std::vector<HidInterfaceInfo> interfaces = Enumerate();
    ASSERT_EQ(interfaces.size(), 3u);
    EXPECT_EQ(interfaces[2], Listed(Node("hidraw10"), 0x1209, 0x0007, 7, "1-2"));
}

TEST(LinuxLayer, MissingHidrawClassFailsTheEnumeration) {
    CLinuxHidPlatform platform("/nonexistent-mendrix-root", nullptr);
    EXPECT_TRUE(platform.Load());
    std::vector<HidInterfaceInfo> interfaces;
    EXPECT_FALSE(platform.EnumerateInterfaces(interfaces));
    EXPECT_TRUE(interfaces.empty());
}

TEST_F(LinuxLayerTest, OpensNodeAndReadsAttributes) {
    struct Case {
        std::string path;
        std::uint16_t vid;
        std::uint16_t pid;
    };
    for (const Case& c : {Case{Mi02Path(), 0x1209, 0x0007}, Case{BtPath(), 0x046D, 0xB33D}}) {
        HidOpenError error = HidOpenError::None;
        const HidHandle handle = m_platform.Open(c.path, HidOpenMode::Read, &error);
        ASSERT_NE(handle, kNoHandle) << c.path;
        std::uint16_t vid = 0, pid = 0;
        EXPECT_TRUE(m_platform.GetAttributes(handle, vid, pid));
        EXPECT_EQ(vid, c.vid);
        EXPECT_EQ(pid, c.pid);
        m_platform.Close(handle);
    }
    EXPECT_EQ(m_system.Opened(), (std::vector<std::string>{Node("hidraw10"), Node("hidraw1")}));
    for (const int flags : m_system.OpenFlags()) {
        EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
        EXPECT_NE(flags & O_CLOEXEC, 0);
    }
}

TEST_F(LinuxLayerTest, OpenFailuresGiveTheErrorAndTouchOnlyHidrawNodes) {
    m_system.Deny(Node("hidraw2"));
    struct Case {
        std::string path;
        HidOpenError error;
        bool reachesSystem;
    };
    constexpr HidOpenError kDenied = HidOpenError::Denied;
    constexpr HidOpenError kMissing = HidOpenError::Missing;
    for (const Case& c : {Case{Mi00Path(), kDenied, true}, Case{Node("hidraw7"), kMissing, true},
                          Case{"/etc/passwd", kMissing, false},
                          Case{m_tree.Root() + "/dev/bus/usb/001/005", kMissing, false}}) {
        const std::size_t before = m_system.Opened().size();
        HidOpenError error = HidOpenError::None;
        EXPECT_EQ(m_platform.Open(c.path, HidOpenMode::Write, &error), kNoHandle) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
        EXPECT_EQ(m_system.Opened().size(), before + (c.reachesSystem ? 1 : 0)) << c.path;
    }
}

TEST_F(LinuxLayerTest, WritesWholeReportWithReportIdFirst) {
    const HidHandle handle = m_platform.Open(Mi02Path(), HidOpenMode::Write, nullptr);
    ASSERT_NE(handle, kNoHandle);
    std::array<std::uint8_t, kHidReportSize> report;
    for (std::size_t i = 0; i < report.size(); ++i) report[i] = static_cast<std::uint8_t>(i);
    report[0] = 0;
    ASSERT_EQ(m_platform.WriteReport(handle, report.data(), 10000), EHidWrite::Written);
    std::uint8_t received[128] = {};
    ASSERT_EQ(ReceiveWithin(m_mi02.Get(), received, sizeof received), 65);
    EXPECT_EQ(std::memcmp(received, report.data(), report.size()), 0);
    m_platform.Close(handle);
}

// Writes until one is not taken within its time-out: the device end never reads, so the socket
// fills and the writer's write() waits as one to a USB node waits in the kernel for its
// transfer. Returns the number written before; -1 when the last was not said as a time-out.
// The time-out is long enough that only a full socket reaches it, even with the writer's thread
// slowed down (ThreadSanitizer).
int FillUntilAWriteTimesOut(IHidPlatform& platform, HidHandle handle) {
    constexpr std::uint32_t kFillTimeoutMs = 1000;
    const std::uint8_t report[kHidReportSize] = {};
    int written = 0;
    EHidWrite last = EHidWrite::Written;
    while (written < 1'000'000 &&
           (last = platform.WriteReport(handle, report, kFillTimeoutMs)) == EHidWrite::Written) {
        ++written;
    }
    return last == EHidWrite::TimedOut ? written : -1;
}

// Takes every report waiting at the device end.
void Drain(int deviceEnd) {
    std::uint8_t buffer[128];
    while (::recv(deviceEnd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

// The descriptors this process has open now.
std::size_t OpenDescriptors() {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// A write the device does not take returns TimedOut within its time-out, whatever the write()
// underneath still waits for; while that write is in, every further one gives up at once, even
// with a long time-out, and nothing queues up behind it. Once the device takes reports again,
// the handle writes as before.
TEST_F(LinuxLayerTest, AWriteTheDeviceDoesNotTakeEndsAtItsTimeOutAndNothingWaitsBehindIt) {
    const HidHandle handle = m_platform.Open(Mi02Path(), HidOpenMode::Write, nullptr);
    ASSERT_NE(handle, kNoHandle);
    const int written = FillUntilAWriteTimesOut(m_platform, handle);
    ASSERT_GE(written, 0);
    ASSERT_LT(written, 1'000'000);

    const std::uint8_t report[kHidReportSize] = {0, 0x42};
    auto later = std::async(std::launch::async, [&] {
        std::vector<EHidWrite> outcomes;
        for (int i = 0; i < 3; ++i)
            outcomes.push_back(m_platform.WriteReport(handle, report, 600'000));
        return outcomes;
    });
    // Had any of them waited its time-out, this would not end before the bound.
    ASSERT_EQ(later.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(later.get(), std::vector<EHidWrite>(3, EHidWrite::TimedOut));

    // The device reads again: the write in the kernel returns, and the next report goes through.
    EXPECT_TRUE(WaitUntil([&] {
        Drain(m_mi02.Get());
        return m_platform.WriteReport(handle, report, 100) == EHidWrite::Written;
    }));
    Drain(m_mi02.Get());
    ASSERT_EQ(m_platform.WriteReport(handle, report, 10000), EHidWrite::Written);
    std::uint8_t received[128] = {};
    ASSERT_EQ(ReceiveWithin(m_mi02.Get(), received, sizeof received), 65);
    EXPECT_EQ(received[1], 0x42);
    m_platform.Close(handle);
}

// Closing a handle whose write is still in the kernel does not wait for it: the writer keeps its
// own descriptor until that write has returned, then closes it and ends. The platform itself
// may be gone by then.
TEST_F(LinuxLayerTest, CloseLeavesAWriteInTheKernelToItsWriterWhichClosesItsDescriptorAfter) {
    const std::size_t before = OpenDescriptors();
    {
        CLinuxHidPlatform platform(m_tree.Root(), &m_system);
        const HidHandle handle = platform.Open(Mi02Path(), HidOpenMode::Write, nullptr);
        ASSERT_NE(handle, kNoHandle);
        ASSERT_GE(FillUntilAWriteTimesOut(platform, handle), 0);
        platform.Close(handle);
        // The layer's descriptor is closed; the writer's stays while its write waits.
        EXPECT_EQ(OpenDescriptors(), before + 1);
    }
    EXPECT_EQ(OpenDescriptors(), before + 1);
    Drain(m_mi02.Get());
    EXPECT_TRUE(WaitUntil([&] { return OpenDescriptors() == before; }));
}

// The kernel's hidraw holds back the last close of any of its files while a write to any node
// is in a USB transfer, up to the transfer's 5 s time-out: closing the other handles of an
// update (its read handle, another tablet's) must not wait for that on the caller's thread, or
// Ctrl-C and every ending wait with it. Without a write in the kernel, a close is made at once.
TEST_F(LinuxLayerTest, AHandleClosedWhileAWriteIsInTheKernelIsClosedOffTheCallersThread) {
    ASSERT_TRUE(WaitUntil([] { return CHidrawWriter::WritesInKernel() == 0; }));
    const HidHandle idle = m_platform.Open(Mi00Path(), HidOpenMode::Read, nullptr);
    ASSERT_NE(idle, kNoHandle);
    m_platform.Close(idle);
    EXPECT_TRUE(m_system.ClosedLater().empty());

    const HidHandle writing = m_platform.Open(Mi02Path(), HidOpenMode::Write, nullptr);
    const HidHandle reading = m_platform.Open(Mi02Path(), HidOpenMode::Read, nullptr);
    const HidHandle other = m_platform.Open(Mi00Path(), HidOpenMode::Read, nullptr);
    ASSERT_NE(writing, kNoHandle);
    ASSERT_NE(reading, kNoHandle);
    ASSERT_NE(other, kNoHandle);
    ASSERT_GE(FillUntilAWriteTimesOut(m_platform, writing), 0);
    EXPECT_EQ(CHidrawWriter::WritesInKernel(), 1u);
    m_platform.Close(reading);
    m_platform.Close(other);
    m_platform.Close(writing);  // its writer keeps the descriptor that waits
    // A handle is its descriptor + 1.
    const auto fd = [](HidHandle handle) { return static_cast<int>(handle - 1); };
    EXPECT_EQ(m_system.ClosedLater(), (std::vector<int>{fd(reading), fd(other), fd(writing)}));

    Drain(m_mi02.Get());
    EXPECT_TRUE(WaitUntil([] { return CHidrawWriter::WritesInKernel() == 0; }));
}

TEST_F(LinuxLayerTest, ReadPutsReportIdInFrontAndPadsShortReports) {
    const HidHandle handle = m_platform.Open(Mi02Path(), HidOpenMode::Read, nullptr);
    ASSERT_NE(handle, kNoHandle);
    struct Case {
        std::size_t length;
    };
    for (const Case c : {Case{64}, Case{10}}) {
        std::uint8_t data[64];
        for (std::size_t i = 0; i < 64; ++i) data[i] = static_cast<std::uint8_t>(0x80 + i);
        ASSERT_EQ(::send(m_mi02.Get(), data, c.length, 0), static_cast<ssize_t>(c.length));
        std::uint8_t report[kHidReportSize];
        std::memset(report, 0xEE, sizeof report);
        ASSERT_TRUE(m_platform.ReadReport(handle, report, 10000));
        EXPECT_EQ(report[0], 0);
        for (std::size_t i = 0; i < 64; ++i) {
            EXPECT_EQ(report[1 + i], i < c.length ? data[i] : 0) << c.length << " " << i;
        }
    }
    m_platform.Close(handle);
}

TEST_F(LinuxLayerTest, ReadTimesOutAndALateReportWaitsForTheNextRead) {
    const HidHandle handle = m_platform.Open(Mi02Path(), HidOpenMode::Read, nullptr);
    ASSERT_NE(handle, kNoHandle);
    std::uint8_t report[kHidReportSize];
    EXPECT_FALSE(m_platform.ReadReport(handle, report, 5));
    const std::uint8_t data[64] = {42};
    ASSERT_EQ(::send(m_mi02.Get(), data, sizeof data, 0), 64);
    ASSERT_TRUE(m_platform.ReadReport(handle, report, 10000));
    EXPECT_EQ(report[1], 42);
    m_platform.Close(handle);
}

TEST_F(LinuxLayerTest, ReadAndWriteFailOnAnUnpluggedDevice) {
    const HidHandle handle = m_platform.Open(Mi02Path(), HidOpenMode::Read, nullptr);
    ASSERT_NE(handle, kNoHandle);
    m_mi02.Reset();  // the device end goes away
    std::uint8_t report[kHidReportSize] = {};
    EXPECT_FALSE(m_platform.ReadReport(handle, report, 10000));
    EXPECT_EQ(m_platform.WriteReport(handle, report, 10000), EHidWrite::Failed);
    m_platform.Close(handle);
}

TEST_F(LinuxLayerTest, StringRequestGoesToTheUsbDeviceNode) {
    const HidHandle handle = m_platform.Open(Mi02Path(), HidOpenMode::Read, nullptr);
    ASSERT_NE(handle, kNoHandle);
    std::uint8_t reply[12] = {};
    EXPECT_TRUE(m_platform.GetIndexedString(handle, 200, reply, sizeof reply));
    EXPECT_EQ(reply[11], 'S');
    const std::vector<ControlRequest> control = m_system.Control();
    ASSERT_EQ(control.size(), 1u);
    EXPECT_EQ(control[0].path, m_tree.Root() + "/dev/bus/usb/001/005");
    EXPECT_EQ(control[0].requestType, 0x80);
    EXPECT_EQ(control[0].request, 6);
    EXPECT_EQ(control[0].value, 0x03C8);
    EXPECT_EQ(control[0].index, 0x0409);
    EXPECT_EQ(control[0].length, 12);

    m_system.m_controlSucceeds = false;
    EXPECT_FALSE(m_platform.GetIndexedString(handle, 200, reply, sizeof reply));
    m_platform.Close(handle);
}

// A request that goes out and is never answered (the tablet restarts on it) is no unsent one;
// one that could not leave names the node it needed and why.
TEST_F(LinuxLayerTest, StringRequestThatCannotBeSentSaysWhichNodeAndWhy) {
    const std::string usbfs = m_tree.Root() + "/dev/bus/usb/001/005";
    const HidHandle handle = m_platform.Open(Mi02Path(), HidOpenMode::Read, nullptr);
    ASSERT_NE(handle, kNoHandle);
    std::uint8_t reply[12];
    m_system.m_controlSucceeds = false;
    const CStringRequestResult unanswered =
        m_platform.GetIndexedString(handle, 200, reply, sizeof reply);
    EXPECT_FALSE(unanswered.answered);
    EXPECT_EQ(unanswered.unsent.kind, HidOpenError::None);

    m_system.Deny(usbfs);
    const CStringRequestResult denied =
        m_platform.GetIndexedString(handle, 200, reply, sizeof reply);
    EXPECT_FALSE(denied.answered);
    EXPECT_EQ(denied.unsent.node, usbfs);
    EXPECT_EQ(denied.unsent.kind, HidOpenError::Denied);
    EXPECT_EQ(denied.unsent.reason, std::strerror(EACCES));
    EXPECT_EQ(m_system.Control().size(), 1u);  // only the request that went out

    const HidHandle bluetooth = m_platform.Open(BtPath(), HidOpenMode::Read, nullptr);
    const CStringRequestResult noUsb =
        m_platform.GetIndexedString(bluetooth, 200, reply, sizeof reply);
    EXPECT_FALSE(noUsb.answered);
    EXPECT_EQ(noUsb.unsent.node, Node("hidraw1"));
    EXPECT_EQ(noUsb.unsent.kind, HidOpenError::Missing);
    EXPECT_EQ(noUsb.unsent.reason, std::strerror(ENODEV));
    m_platform.Close(bluetooth);
    m_platform.Close(handle);
}

// A request that the device leaves unanswered may be its restart: the call returns once the
// node has hung up (the kernel is removing the device), so that no search right after it finds
// the departing interface; at most kDepartureWaitMs when the device stays. A stall returns at
// once: the device refused and is still there.
TEST_F(LinuxLayerTest, UnansweredStringRequestWaitsForTheDeviceToLeave) {
    const HidHandle handle = m_platform.Open(Mi02Path(), HidOpenMode::Read, nullptr);
    ASSERT_NE(handle, kNoHandle);
    std::uint8_t reply[12];
    m_system.m_controlSucceeds = false;
    m_system.m_controlError = ESHUTDOWN;
    std::atomic<bool> unplugged{false};
    std::thread tablet([&] {
        ASSERT_TRUE(WaitUntil([&] { return !m_system.Control().empty(); }));
        unplugged = true;
        m_mi02.Reset();
    });
    EXPECT_FALSE(m_platform.GetIndexedString(handle, 200, reply, sizeof reply));
    EXPECT_TRUE(unplugged);
    tablet.join();
    m_platform.Close(handle);
}

TEST_F(LinuxLayerTest, UnansweredStringRequestToADeviceThatStaysWaitsOnlyItsBound) {
    const HidHandle handle = m_platform.Open(Mi00Path(), HidOpenMode::Read, nullptr);
    ASSERT_NE(handle, kNoHandle);
    std::uint8_t reply[12];
    m_system.m_controlSucceeds = false;
    for (const int error : {EPIPE, ETIMEDOUT}) {
        m_system.m_controlError = error;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(m_platform.GetIndexedString(handle, 200, reply, sizeof reply));
        const auto waited = std::chrono::steady_clock::now() - start;
        if (error == EPIPE) {
            EXPECT_LT(waited, std::chrono::milliseconds(kDepartureWaitMs)) << "a stall";
        } else {
            EXPECT_GE(waited, std::chrono::milliseconds(kDepartureWaitMs)) << "no answer";
            EXPECT_LT(waited, std::chrono::milliseconds(5 * kDepartureWaitMs)) << "no answer";
        }
    }
    m_platform.Close(handle);
}

TEST_F(LinuxLayerTest, StringRequestNeedsAUsbDevice) {
    const HidHandle handle = m_platform.Open(BtPath(), HidOpenMode::Read, nullptr);
    ASSERT_NE(handle, kNoHandle);
    std::uint8_t reply[12];
    EXPECT_FALSE(m_platform.GetIndexedString(handle, 200, reply, sizeof reply));
    EXPECT_FALSE(m_platform.GetIndexedString(kNoHandle, 200, reply, sizeof reply));
    EXPECT_TRUE(m_system.Control().empty());
    m_platform.Close(handle);
}

TEST_F(LinuxLayerTest, NoticesCarryTheEnumeratedPathAndOnlyComeFromTheKernel) {
    RecordingNotifyTarget target;
    ASSERT_TRUE(m_platform.RegisterDeviceNotifications(&target));
    ASSERT_TRUE(m_system.SendUevent(Uevent("add", m_mi02DevPath), false));  // forged
    ASSERT_TRUE(m_system.SendUevent(Uevent("add", m_mi02DevPath), true));
    ASSERT_TRUE(m_system.SendUevent(Uevent("remove", m_btDevPath), true));
    ASSERT_TRUE(
        target.WaitUntilDevice([](const auto& seen) { return seen.size() >= 2; }, kNoticeBound));
    m_platform.UnregisterDeviceNotifications();

    const std::vector<DeviceChangeNotice> notices = target.Device();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].event, DeviceEvent::Arrival);
    EXPECT_EQ(std::string(notices[0].path), Mi02Path());
    EXPECT_EQ(notices[1].event, DeviceEvent::RemoveComplete);
    EXPECT_EQ(std::string(notices[1].path), BtPath());
    // The listener is gone with its socket.
    EXPECT_FALSE(m_system.SendUevent(Uevent("add", m_mi02DevPath), true));
}

TEST_F(LinuxLayerTest, RegistrationNeedsATargetAndASocket) {
    RecordingNotifyTarget target;
    EXPECT_FALSE(m_platform.RegisterDeviceNotifications(nullptr));
    m_system.m_ueventAvailable = false;
    EXPECT_FALSE(m_platform.RegisterDeviceNotifications(&target));
    m_platform.UnregisterDeviceNotifications();
    m_platform.UnregisterDeviceNotifications();
}

TEST_F(LinuxLayerTest, HidDeviceFindsSwitchesAndCarriesReports) {
    m_system.Deny(Node("hidraw2"));
    RecordingNotifyTarget window;
    CHidDevice device(m_platform);
    const CBootSearch found = device.FindBootDevice(0x1209, 0x0007, &window, 2);
    ASSERT_TRUE(found.opened);
    EXPECT_EQ(device.DevicePath(), Mi02Path());
    EXPECT_EQ(found.deniedPaths, Mi00Path() + "\n");

    EXPECT_EQ(device.RequestBootMode().kind, HidOpenError::None);
    EXPECT_EQ(m_system.Control().size(), 1u);

    std::uint8_t frame[65];
    std::memset(frame, 0x11, sizeof frame);
    device.WriteReports(frame, sizeof frame);
    std::uint8_t received[2][128] = {};
    ASSERT_EQ(ReceiveWithin(m_mi02.Get(), received[0], sizeof received[0]), 65);
    ASSERT_EQ(ReceiveWithin(m_mi02.Get(), received[1], sizeof received[1]), 65);
    EXPECT_EQ(received[1][0], 0);
    EXPECT_EQ(received[1][1], 0x11);
    EXPECT_EQ(received[1][2], 0xFF);

    const std::uint8_t reply[64] = {0x01, 0x02};
    ASSERT_EQ(::send(m_mi02.Get(), reply, sizeof reply, 0), 64);
    std::uint8_t buffer[256] = {};
    // A read waits at most 100 ms; the reply is already there.
    ASSERT_EQ(device.ReadReport(buffer), 64);
    EXPECT_EQ(buffer[0], 0x01);
    EXPECT_EQ(buffer[1], 0x02);

    ASSERT_TRUE(m_system.SendUevent(Uevent("remove", m_mi02DevPath), true));
    ASSERT_TRUE(
        window.WaitUntilDevice([](const auto& seen) { return !seen.empty(); }, kNoticeBound));
    EXPECT_EQ(std::string(window.Device()[0].path), device.DevicePath());
    device.Close();
    EXPECT_FALSE(m_system.SendUevent(Uevent("add", m_mi02DevPath), true));
}

// The window thread reconnects (close, search, open, registration) while the worker goes on
// writing and reading through the real descriptors of the layer, and a device thread answers
// every report.
// Two devices switched at once on one platform: each call returns its own outcome, so a
// request that went out is never reported with the other's error, nor the reverse.
TEST_F(LinuxLayerTest, TwoDevicesSwitchedAtOnceEachGetTheirOwnOutcome) {
    const std::string usbfs = m_tree.Root() + "/dev/bus/usb/001/005";
    m_system.Deny(usbfs);
    RecordingNotifyTarget window;
    CHidDevice denied(m_platform);
    CHidDevice bluetooth(m_platform);
    ASSERT_EQ(denied.OpenBootDevice(0x1209, 0x0007, &window, 2), 1);
    ASSERT_EQ(bluetooth.OpenBootDevice(0x046D, 0xB33D, &window, -1), 1);
    constexpr int kRounds = 50;
    int crossed = 0;
    for (int round = 0; round < kRounds; ++round) {
        CUnsentRequest first;
        CUnsentRequest second;
        std::thread other([&] { second = bluetooth.RequestBootMode(); });
        first = denied.RequestBootMode();
        other.join();
        if (first.node != usbfs || first.kind != HidOpenError::Denied) ++crossed;
        if (second.node != Node("hidraw1") || second.kind != HidOpenError::Missing) ++crossed;
    }
    EXPECT_EQ(crossed, 0);
    EXPECT_TRUE(m_system.Control().empty());
}

TEST_F(LinuxLayerTest, HidDeviceReconnectsWhileTheWorkerTransfers) {
    RecordingNotifyTarget window;
    CHidDevice device(m_platform);
    ASSERT_EQ(device.OpenBootDevice(0x1209, 0x0007, &window, 2), 1);

    std::atomic<bool> done{false};
    std::atomic<int> replies{0};
    std::thread tablet([&] {
        std::uint8_t report[128];
        while (!done) {
            pollfd p{m_mi02.Get(), POLLIN, 0};
            if (::poll(&p, 1, 10) != 1) continue;
            if (::recv(m_mi02.Get(), report, sizeof report, MSG_DONTWAIT) == 65) {
                (void)::send(m_mi02.Get(), report + 1, 64, MSG_DONTWAIT);
            }
        }
    });
    std::thread worker([&] {
        const std::uint8_t frame[64] = {0x01, 0x02, 0x04};
        std::uint8_t buffer[256];
        while (!done) {
            device.WriteReports(frame, sizeof frame);
            if (device.ReadReport(buffer) == 64) ++replies;
        }
    });
    constexpr int kCycles = 25;
    for (int i = 0; i < kCycles; ++i) {
        device.Close();
        EXPECT_EQ(device.OpenBootDevice(0x1209, 0x0007, &window, 2), 1);
        // Each connection carries at least one exchange before the next reconnect.
        const int before = replies;
        if (!WaitUntil([&] { return replies > before; })) {
            ADD_FAILURE() << "no progress of the worker in cycle " << i;
            break;  // the threads still have to be joined
        }
    }
    done = true;
    worker.join();
    tablet.join();
    device.Close();
}

// A local process can send to a uevent socket; the real receive must name it, so that the
// parser refuses it. Skipped where netlink sockets are not allowed.
TEST(LinuxSystem, ReceiveNamesANonKernelSender) {
    CLinuxSystem system;
    CUniqueFd listener(system.OpenUeventSocket());
    if (!listener.IsValid()) GTEST_SKIP() << "no uevent socket here: " << std::strerror(errno);
    sockaddr_nl own{};
    socklen_t ownLength = sizeof own;
    ASSERT_EQ(::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&own), &ownLength), 0);

    CUniqueFd sender(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT));
    ASSERT_TRUE(sender.IsValid());
    sockaddr_nl to{};
    to.nl_family = AF_NETLINK;
    to.nl_pid = own.nl_pid;
    const std::string forged = std::string("add@/devices/x/0003:1209:0007.0001/hidraw/hidraw0") +
                               '\0' + "ACTION=add" + '\0' + "SUBSYSTEM=hidraw" + '\0' +
                               "DEVNAME=hidraw0" + '\0' + "MENDRIX_TEST=1" + '\0';
    if (::sendto(sender.Get(), forged.data(), forged.size(), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
        GTEST_SKIP() << "cannot send to a uevent socket here: " << std::strerror(errno);
    }
    // Real kernel uevents may come in between; look for ours within a bound.
    char buffer[kUeventBufferSize];
    for (int tries = 0; tries < 100; ++tries) {
        pollfd p{listener.Get(), POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 10000), 1);
        std::uint32_t senderPid = 0;
        const ssize_t n = system.ReceiveUevent(listener.Get(), buffer, sizeof buffer, senderPid);
        ASSERT_GT(n, 0);
        if (std::string(buffer, static_cast<std::size_t>(n)) != forged) continue;
        EXPECT_NE(senderPid, 0u);
        DeviceChangeNotice notice;
        EXPECT_FALSE(ParseHidrawUevent(buffer, static_cast<std::size_t>(n), senderPid, "", notice));
        return;
    }
    FAIL() << "the forged uevent never arrived";
}

}  // namespace
