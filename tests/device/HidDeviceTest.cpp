// CHidDevice against a scripted platform: the search and its matching rule, the handles it
// leaves, the report layout, reads, the switch request, the registration and the states.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "WaitUntil.h"
#include "base/NotifyTarget.h"
#include "device/HidDevice.h"
#include "device/windows/WinInterfacePath.h"
#include "tests/mock/RecordingNotifyTarget.h"
#include "tests/mock/ScriptedHidBus.h"

namespace {

constexpr HidOpenError kOpens = HidOpenError::None;
constexpr HidOpenError kDenied = HidOpenError::Denied;
constexpr HidOpenError kBusy = HidOpenError::Busy;
constexpr HidOpenError kMissing = HidOpenError::Missing;

// The same identity is spelled out in the Windows paths below (VID_1209, PID_0007), so a change
// here must be made there as well.
constexpr std::uint16_t kVid = 0x1209;
constexpr std::uint16_t kPid = 0x0007;

// Windows paths: a composite device's interface, and the one interface of a device that has one.
const std::string kWinMi02 = "\\\\?\\HID#VID_1209&PID_0007&MI_02#7&1a2b3c&0&0000#{4d1e55b2}";
// It has no MI part, and its letters are lower case where the composite path has upper case; the
// table expects it to count as interface 0.
const std::string kWinSingle = "\\\\?\\hid#vid_1209&pid_0007#6&2b3c4d&0&0000#{4d1e55b2}";

// One search: the interfaces in the order they are listed, what is asked for (interface number -1
// takes any), and which one must be taken. The wanted IDs are 32 bits wide so that a row can ask
// for values no 16-bit identity can have.
struct MatchCase {
    const char* name;
    std::vector<ScriptedInterface> interfaces;
    std::int32_t vendorId;
    std::int32_t productId;
    std::int32_t interfaceNumber;
    int acceptedIndex;  // -1: nothing accepted
};

class MatchTest : public ::testing::TestWithParam<MatchCase> {};

// Checks both sides of a search: which interfaces were tried, and what is left open afterwards.
// The device lives in an inner scope so that its destructor has run before the last two checks,
// which therefore cover the release of the handles as well.
TEST_P(MatchTest, AcceptsFirstMatchingInterfaceOnly) {
    const MatchCase& c = GetParam();
    ScriptedHidBus platform(c.interfaces);
    RecordingNotifyTarget window;
    {
        CHidDevice device(platform);
        const std::int32_t result =
            device.OpenBootDevice(c.vendorId, c.productId, &window, c.interfaceNumber);

        EXPECT_EQ(platform.Enumerations(), 1);
        // The interfaces opened, in order: all of them, or those up to the accepted one.
        std::vector<std::string> opened;
        for (const std::string& event : platform.Events()) {
            // Every interface tried gets one Write open, so these events alone list each of them
            // once, in order; 7 is the length of "open W ".
            if (event.rfind("open W ", 0) == 0) opened.push_back(event.substr(7));
        }
        std::vector<std::string> expected;
        // The search stops at the interface it accepts: index 1 means two were looked at, -1 means
        // the whole list was.
        const std::size_t looked =
            c.acceptedIndex < 0 ? c.interfaces.size() : std::size_t(c.acceptedIndex) + 1;
        for (std::size_t i = 0; i < looked; ++i) expected.push_back(c.interfaces[i].listed.node);
        EXPECT_EQ(opened, expected);
        if (c.acceptedIndex < 0) {
            EXPECT_EQ(result, 0);
            EXPECT_FALSE(device.IsOpen());
            // Refused interfaces leave nothing behind: their handles are closed again and no
            // registration was made for them.
            EXPECT_EQ(platform.OpenHandleCount(), 0u);
            EXPECT_EQ(platform.RegisterCalls(), 0);
            EXPECT_EQ(device.DevicePath(), "");
        } else {
            const auto accepted = static_cast<std::size_t>(c.acceptedIndex);
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(device.IsOpen());
            // An accepted interface keeps two handles, one from the Write open and one from the
            // Read open.
            EXPECT_EQ(platform.OpenHandleCount(), 2u);
            EXPECT_EQ(platform.RegisterCalls(), 1);
            EXPECT_EQ(platform.RegisteredTarget(), &window);
            EXPECT_EQ(device.DevicePath(), c.interfaces[accepted].listed.node);
        }
    }
    EXPECT_EQ(platform.OpenHandleCount(), 0u);
    EXPECT_EQ(platform.Violations(), 0);
}

// A Linux interface: node, identity from sysfs, interface number, USB port.
ScriptedInterface Iface(std::string node, std::int32_t interfaceNumber, std::uint16_t vid = kVid,
                        std::uint16_t pid = kPid) {
    // Every interface sits at the same port, so port order cannot decide between them and the
    // table's list order does.
    return Interface(std::move(node), vid, pid, interfaceNumber, "1-2");
}

// A Windows interface: what its path says, with the identity an open gives.
ScriptedInterface WinIface(const std::string& path) {
    // The identity is set apart from the path: "/d&mi_010" names no vendor or product, yet its row
    // matches because the open reports kVid and kPid.
    ScriptedInterface i;
    i.listed = InterfaceOfWindowsPath(path);
    i.vendorId = kVid;
    i.productId = kPid;
    return i;
}

// A node of unknown identity and interface: only an open tells its identity.
ScriptedInterface Unnamed(std::string node, std::uint16_t vid = kVid, std::uint16_t pid = kPid) {
    ScriptedInterface i = Interface(std::move(node), vid, pid, -1);
    // Only the listed side is cleared. The identity passed to Interface stays in place for the
    // open to report, which is how the row NoMiAnyInterface can still match.
    i.listed.hasIds = false;
    i.listed.vendorId = 0;
    i.listed.productId = 0;
    return i;
}

// The digit of a node is not its interface number: /dev/hidraw1 is interface 2.
const ScriptedInterface kMi00 = Iface("/dev/hidraw0", 0);
const ScriptedInterface kMi02 = Iface("/dev/hidraw1", 2);

// Takes its interface by value, so the shared constants stay as they are. The three outcomes are
// independent, which lets a row fail just one step of the attempt.
ScriptedInterface Failing(ScriptedInterface i, HidOpenError writeError, HidOpenError readError,
                          bool attributes) {
    i.writeOpenError = writeError;
    i.readOpenError = readError;
    i.attributesFail = attributes;
    return i;
}

// The names become parts of test names, so they must be unique and made of letters and digits. In
// Mi010ForTen interface 10 is wanted: "mi_10" is passed over and "mi_010" taken, so the number is
// looked for as a 0 followed by its decimal digits. The rows with IDs above 16 bits or below zero
// guard against narrowing: 0x11209 cut to 16 bits would equal 0x1209, and -1 would equal 0xFFFF.
INSTANTIATE_TEST_SUITE_P(
    Rule, MatchTest,
    ::testing::Values(
        MatchCase{"Mi02", {kMi00, kMi02}, kVid, kPid, 2, 1},
        MatchCase{"Mi02Upper", {WinIface("/DEV/X&MI_02")}, kVid, kPid, 2, 0},
        MatchCase{"OnlyMi00", {kMi00}, kVid, kPid, 2, -1},
        MatchCase{"Mi00ForZero", {kMi02, kMi00}, kVid, kPid, 0, 1},
        MatchCase{"Mi010ForTen", {WinIface("/d&mi_10"), WinIface("/d&mi_010")}, kVid, kPid, 10, 1},
        MatchCase{"OccurrenceAtStart", {WinIface("mi_02&x")}, kVid, kPid, 2, -1},
        // The first occurrence counts, even when a later one would qualify.
        MatchCase{"FirstOccurrenceAtStart", {WinIface("MI_02&mi_02")}, kVid, kPid, 2, -1},
        MatchCase{"NoMiAnyInterface", {Unnamed("/dev/hidraw9")}, kVid, kPid, -1, 0},
        // A single-interface device: Windows names its interface by the USB identity alone.
        MatchCase{"SingleInterfaceIsZero", {WinIface(kWinSingle)}, kVid, kPid, 0, 0},
        MatchCase{"SingleInterfaceIsNotTwo", {WinIface(kWinSingle)}, kVid, kPid, 2, -1},
        MatchCase{"SingleInterfaceAfterComposite",
                  {WinIface(kWinMi02), WinIface(kWinSingle)},
                  kVid,
                  kPid,
                  0,
                  1},
        MatchCase{"CompositeKeepsItsRule", {WinIface(kWinMi02)}, kVid, kPid, 0, -1},
        MatchCase{"NoIdentityNoInterface", {Unnamed("/dev/hidraw9")}, kVid, kPid, 0, -1},
        MatchCase{
            "MiWithoutZeroIsNoSingle", {WinIface("/d&vid_1209&pid_0007&mi_1")}, kVid, kPid, 0, -1},
        MatchCase{"AnyInterfaceFirstOfTwo", {kMi02, kMi00}, kVid, kPid, -1, 0},
        MatchCase{"TwoMatchesFirstWins",
                  {kMi02, Iface("/dev/hidraw2", 2), Iface("/dev/hidraw3", 2)},
                  kVid,
                  kPid,
                  2,
                  0},
        MatchCase{"OtherVendorSkipped",
                  {Iface("/dev/hidraw1", 2, 0x1208), Iface("/dev/hidraw2", 2)},
                  kVid,
                  kPid,
                  2,
                  1},
        MatchCase{"OtherProduct", {Iface("/dev/hidraw1", 2, kVid, 0x0008)}, kVid, kPid, 2, -1},
        MatchCase{"VendorAbove16Bits", {kMi02}, kVid + 0x10000, kPid, -1, -1},
        MatchCase{"ProductAbove16Bits", {kMi02}, kVid, kPid + 0x10000, -1, -1},
        MatchCase{"NegativeVendor", {Iface("/dev/hidraw1", 2, 0xFFFF)}, -1, kPid, -1, -1},
        MatchCase{"NegativeProduct", {Iface("/dev/hidraw1", 2, kVid, 0xFFFF)}, kVid, -1, -1, -1},
        MatchCase{"WriteOpenFails", {Failing(kMi02, kBusy, kOpens, false)}, kVid, kPid, 2, -1},
        MatchCase{"ReadOpenFails", {Failing(kMi02, kOpens, kBusy, false)}, kVid, kPid, 2, -1},
        MatchCase{"AttributesFail", {Failing(kMi02, kOpens, kOpens, true)}, kVid, kPid, 2, -1},
        MatchCase{"FailedThenGood",
                  {Failing(kMi02, kDenied, kDenied, false), Iface("/dev/hidraw2", 2)},
                  kVid,
                  kPid,
                  2,
                  1},
        MatchCase{"NoInterfaces", {}, kVid, kPid, -1, -1}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return info.param.name; });

// Interface 3 is wanted and neither has it, so both are tried and released. "/a" opens twice and
// gives two closes. For "/b" the Write open fails, but the Read open is still made; its one handle
// is closed and the attributes are not asked for.
TEST(HidDeviceSearch, OpensTwiceBeforeAttributesForEveryInterface) {
    ScriptedHidBus platform({Iface("/a", 0), Failing(Iface("/b", 0), kBusy, kOpens, false)});
    CHidDevice device(platform);
    EXPECT_EQ(device.OpenBootDevice(kVid, kPid, nullptr, 3), 0);
    const std::vector<std::string> expected = {"enumerate",  "open W /a", "open R /a",
                                               "attributes", "close",     "close",
                                               "open W /b",  "open R /b", "close"};
    EXPECT_EQ(platform.Events(), expected);
}

TEST(HidDeviceSearch, UnloadedLibraryNeverSearches) {
    ScriptedHidBus platform({kMi02});
    platform.SetLoads(false);
    CHidDevice device(platform);
    // The library is loaded when the device object is made, before any search. After a failed load
    // a search returns 0 without even starting an enumeration.
    EXPECT_EQ(platform.LoadCalls(), 1);
    EXPECT_EQ(device.OpenBootDevice(kVid, kPid, nullptr, 2), 0);
    EXPECT_FALSE(device.IsOpen());
    EXPECT_TRUE(platform.Events().empty());
}

TEST(HidDeviceSearch, EnumerationFailuresFindNothingBeyondThem) {
    // How many interfaces enumeration lists before it fails.
    for (const std::size_t listed : {0u, 1u, 2u}) {
        // Only the third interface would match: a failure before it ends the search.
        ScriptedHidBus platform({kMi00, Iface("/dev/hidraw2", 0), kMi02});
        // The list breaks off after this many interfaces, so the only match, the third, stays out
        // of reach in all three rounds.
        platform.SetEnumerationFails(true, listed);
        CHidDevice device(platform);
        EXPECT_EQ(device.OpenBootDevice(kVid, kPid, nullptr, 2), 0);
        EXPECT_FALSE(device.IsOpen());
        EXPECT_EQ(platform.OpenHandleCount(), 0u);
        // Those listed were still tried.
        std::size_t opens = 0;
        // The comparison adds 1 for each event that begins with "open". Each listed interface is
        // opened twice, which makes 0, 2 and 4.
        for (const std::string& event : platform.Events()) opens += event.rfind("open", 0) == 0;
        EXPECT_EQ(opens, 2 * listed) << listed;
    }
}

TEST(HidDeviceSearch, ReopeningReleasesHandlesAndRegistrationFirst) {
    ScriptedHidBus platform({kMi02});
    CHidDevice device(platform);
    ASSERT_EQ(device.OpenBootDevice(kVid, kPid, nullptr, 2), 1);
    // Drops the events of the first search, so that the record begins with what the second one
    // does.
    platform.ClearEvents();
    ASSERT_EQ(device.OpenBootDevice(kVid, kPid, nullptr, 2), 1);
    const std::vector<std::string> events = platform.Events();
    // Must stop the test when there are fewer events: begin() + 4 would otherwise point past the
    // end.
    ASSERT_GE(events.size(), 4u);
    const std::vector<std::string> before(events.begin(), events.begin() + 4);
    // The old connection is given up completely before the new enumeration starts, so the search
    // does not meet handles of its own.
    EXPECT_EQ(before, (std::vector<std::string>{"close", "close", "unregister", "enumerate"}));
    EXPECT_EQ(platform.OpenHandleCount(), 2u);
    EXPECT_EQ(platform.Violations(), 0);
}

TEST(HidDeviceSearch, FailedReopenLeavesClosedWithoutRegistration) {
    ScriptedHidBus platform({kMi02});
    CHidDevice device(platform);
    ASSERT_EQ(device.OpenBootDevice(kVid, kPid, nullptr, 2), 1);
    // No interface 5 exists. The earlier connection is not brought back when the new search fails:
    // the device ends closed, and its one registration has been released.
    EXPECT_EQ(device.OpenBootDevice(kVid, kPid, nullptr, 5), 0);
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(platform.OpenHandleCount(), 0u);
    EXPECT_EQ(platform.RegisterCalls(), platform.UnregisterCalls());
}

TEST(HidDeviceSearch, LongPathIsCutTo499Characters) {
    // The part that decides the match, &mi_02, stands near the start, well inside the characters
    // that are kept.
    const std::string longPath = "\\\\?\\hid#vid_1209&pid_0007&mi_02#" + std::string(600, 'x');
    ScriptedHidBus platform({WinIface(longPath)});
    CHidDevice device(platform);
    ASSERT_EQ(device.OpenBootDevice(kVid, kPid, nullptr, 2), 1);
    // kDevicePathSize leaves one place for the terminator, so a path has at most one character
    // less. The cut does not keep the interface from being accepted.
    EXPECT_EQ(device.DevicePath().size(), kDevicePathSize - 1);
    EXPECT_EQ(device.DevicePath(), longPath.substr(0, kDevicePathSize - 1));
}

TEST(HidDeviceSearch, DeniedInterfacesAreNamedOnceAndForgottenByTheNextSearch) {
    ScriptedHidBus platform(
        {Failing(Unnamed("/dev/hidraw0"), kDenied, kDenied, false),
         Failing(Unnamed("/dev/hidraw1"), kOpens, kDenied, false),
         Failing(Unnamed("/dev/hidraw2"), kBusy, kMissing, false),
         // Another maker's mouse: refused too, but not worth naming.
         Failing(Iface("/dev/hidraw3", 0, 0x046d, 0xc52b), kDenied, kDenied, false),
         Failing(Iface("/dev/hidraw4", 0), kDenied, kDenied, false)});
    CHidDevice device(platform);
    const CBootSearch refused = device.FindBootDevice(kVid, kPid, nullptr, -1);
    EXPECT_FALSE(refused.opened);
    // Two refusals of /dev/hidraw0 give one line, and for /dev/hidraw1 the refused Read open is
    // enough. /dev/hidraw2 failed for other reasons and is left out. The first two are listed
    // without an identity, so they may be the device looked for; the last is listed with the right
    // one.
    EXPECT_EQ(refused.deniedPaths, "/dev/hidraw0\n/dev/hidraw1\n/dev/hidraw4\n");

    platform.SetInterfaces({Unnamed("/dev/hidraw0")});
    // The list belongs to one search: the names gathered by the refused one do not come back here.
    const CBootSearch opened = device.FindBootDevice(kVid, kPid, nullptr, -1);
    EXPECT_TRUE(opened.opened);
    EXPECT_EQ(opened.deniedPaths, "");
}

TEST(HidDeviceRegistration, MadeOnAcceptReleasedOnClose) {
    // A registration that failed must not be undone on closing, so the second case expects no call
    // at all.
    struct Case {
        bool succeeds;
        int unregistersAfterClose;
    };
    for (const Case c : {Case{true, 1}, Case{false, 0}}) {
        ScriptedHidBus platform({kMi02});
        platform.SetRegistrationSucceeds(c.succeeds);
        RecordingNotifyTarget window;
        CHidDevice device(platform);
        // The outcome of the registration does not decide whether the device is open.
        ASSERT_EQ(device.OpenBootDevice(kVid, kPid, &window, 2), 1);
        EXPECT_EQ(platform.RegisterCalls(), 1);
        device.Close();
        EXPECT_FALSE(device.IsOpen());
        EXPECT_EQ(platform.OpenHandleCount(), 0u);
        EXPECT_EQ(platform.UnregisterCalls(), c.unregistersAfterClose);
    }
}

TEST(HidDeviceState, OperationsWhileClosedTouchNothing) {
    ScriptedHidBus platform;
    CHidDevice device(platform);
    std::uint8_t buffer[256] = {};
    const std::uint8_t frame[3] = {1, 2, 3};
    // Closing a device that was never opened is allowed, and the empty event list below shows that
    // it neither closes a handle nor unregisters.
    device.Close();
    EXPECT_EQ(device.RequestBootMode().kind, HidOpenError::None);  // nothing to send, no error
    device.WriteReports(frame, 3);
    EXPECT_EQ(device.ReadReport(buffer), 0);
    EXPECT_TRUE(platform.Events().empty());
    EXPECT_EQ(platform.ReadCalls(), 0u);
    EXPECT_TRUE(platform.WrittenReports().empty());
    EXPECT_TRUE(platform.StringRequests().empty());
}

// Gives each test a fresh platform with a device already open on interface 2. An ASSERT cannot be
// used in a constructor, so the result is kept in m_opened and each test checks it first.
class OpenDeviceTest : public ::testing::Test {
protected:
    OpenDeviceTest() { m_opened = m_device.OpenBootDevice(kVid, kPid, nullptr, 2); }
    // Must be declared before m_device, which refers to it: members are made in this order and
    // destroyed in reverse, so the platform outlives the device.
    ScriptedHidBus m_platform{{kMi02}};
    CHidDevice m_device{m_platform};
    std::int32_t m_opened = 0;
};

TEST_F(OpenDeviceTest, RequestBootModeAsksString200With12BytesThroughReadHandle) {
    ASSERT_EQ(m_opened, 1);
    EXPECT_EQ(m_device.RequestBootMode().kind, HidOpenError::None);
    const auto requests = m_platform.StringRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].index, 200u);
    EXPECT_EQ(requests[0].size, 12u);
    // The request uses the handle of the Read open, although it asks the device to do something.
    EXPECT_EQ(requests[0].handle, m_platform.LastReadHandle());
}

// The switch request's own outcome comes back from the call: a request that never left says
// which node and why; the next one that goes out says nothing.
TEST_F(OpenDeviceTest, RequestBootModeReturnsWhyItWasNotSent) {
    ASSERT_EQ(m_opened, 1);
    m_platform.SetSwitchNotSent(
        {"/dev/bus/usb/001/005", HidOpenError::Denied, "Permission denied"});
    const CUnsentRequest unsent = m_device.RequestBootMode();
    EXPECT_EQ(unsent.node, "/dev/bus/usb/001/005");
    EXPECT_EQ(unsent.kind, HidOpenError::Denied);
    EXPECT_EQ(unsent.reason, "Permission denied");
    // A request that was held back is not counted as sent; the count becomes 1 only after the next
    // call gets through.
    EXPECT_EQ(m_platform.SwitchRequests(), 0);
    m_platform.SetSwitchNotSent({});
    EXPECT_EQ(m_device.RequestBootMode().kind, HidOpenError::None);
    EXPECT_EQ(m_platform.SwitchRequests(), 1);
}

TEST_F(OpenDeviceTest, ReadReportDropsReportIdAndReturns64) {
    ASSERT_EQ(m_opened, 1);
    Report report;
    // Byte i holds the value i, so the report ID is 0 and the data starts at 1. With the ID
    // dropped, buffer[0] is 1 and buffer[63] is 64.
    for (std::size_t i = 0; i < report.size(); ++i) report[i] = static_cast<std::uint8_t>(i);
    m_platform.QueueReport(report);
    std::uint8_t buffer[256];
    // A value that none of the 65 report bytes has, so a write past the data would show.
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(m_device.ReadReport(buffer), 64);
    for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(buffer[i], i + 1) << i;
    EXPECT_EQ(buffer[64], 0xEE);  // nothing past the 64 data bytes
    EXPECT_EQ(m_platform.ReadTimeouts(), std::vector<std::uint32_t>{100});
}

TEST_F(OpenDeviceTest, ReadReportTimeOutGivesZero) {
    ASSERT_EQ(m_opened, 1);
    std::uint8_t buffer[256] = {};
    EXPECT_EQ(m_device.ReadReport(buffer), 0);
    // A single entry: the device reads once with 100 ms and leaves it to the caller to try again.
    EXPECT_EQ(m_platform.ReadTimeouts(), std::vector<std::uint32_t>{100});
}

// A length in bytes and how it must be split. 1000 bytes are 15 full reports (960) and one with 40
// data bytes and 24 filler bytes. Lengths of zero and below send nothing.
struct WriteCase {
    std::int32_t length;
    std::size_t reports;
    std::size_t dataInLast;
};

// Adds the parameter to the existing fixture. TestWithParam could not be used next to it, since it
// would bring in the Test base a second time.
class WriteReportsTest : public OpenDeviceTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteReportsTest, SplitsIntoReportsFilledWithFF) {
    ASSERT_EQ(m_opened, 1);
    const WriteCase c = GetParam();
    // Zero and negative lengths still get one byte, so data() points at something; -5 cast to
    // size_t would ask for an enormous vector.
    std::vector<std::uint8_t> frame(c.length > 0 ? static_cast<std::size_t>(c.length) : 1);
    // The remainder stays at 250 or below, so data cannot be mistaken for the 0xFF filler. A
    // pattern of 256 would repeat after four reports; with 251, frame[256] is 5 and not 0, so
    // swapped reports are noticed.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i % 251);
    m_platform.SetWritesFail(true);  // failed writes do not stop the following reports
    m_device.WriteReports(frame.data(), c.length);

    const std::vector<Report> written = m_platform.WrittenReports();
    const std::vector<std::uint32_t> timeouts = m_platform.WriteTimeouts();
    // Stops the test on a wrong count, because the loop indexes both records up to c.reports.
    ASSERT_EQ(written.size(), c.reports);
    for (std::size_t k = 0; k < c.reports; ++k) {
        const Report& r = written[k];
        // Only the last report may be partly filled; those before it carry 64 bytes each.
        const std::size_t data = k + 1 == c.reports ? c.dataInLast : 64;
        EXPECT_EQ(r[0], 0) << k;
        for (std::size_t i = 0; i < 64; ++i) {
            const std::uint8_t expected = i < data ? frame[k * 64 + i] : 0xFF;
            ASSERT_EQ(r[1 + i], expected) << "report " << k << " byte " << i;
        }
        // These writes fail without timing out, so no report loses its waiting time to the one
        // before.
        EXPECT_EQ(timeouts[k], kHidWriteTimeoutMs);
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, WriteReportsTest,
                         ::testing::Values(WriteCase{0, 0, 0}, WriteCase{-5, 0, 0},
                                           WriteCase{1, 1, 1}, WriteCase{64, 1, 64},
                                           WriteCase{65, 2, 1}, WriteCase{128, 2, 64},
                                           WriteCase{129, 3, 1}, WriteCase{1000, 16, 40}));

TEST_F(OpenDeviceTest, FailedWritesToAnInterfaceStillListedAreNotALoss) {
    ASSERT_EQ(m_opened, 1);
    m_platform.SetWritesFail(true);
    const std::uint8_t frame[200] = {};
    EXPECT_FALSE(m_device.WriteReports(frame, sizeof frame));
    // 200 bytes need four reports (three of 64 and one of 8), and all are attempted although each
    // fails. The caller learns of it from the false result, while the device stays in use.
    EXPECT_EQ(m_platform.WrittenReports().size(), 4u);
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
    // One device serves both cases in turn, so the second also shows that the time-out in the
    // first frame has no effect on the next.
    for (const Case& c : {Case{true, {full, 0, 0, 0}}, Case{false, {full, full, full, full}}}) {
        m_platform.SetWritesFail(true, c.timesOut);
        // The record grows over the whole test; it is emptied so that each comparison sees one
        // frame only.
        m_platform.ClearWriteTimeouts();
        const std::uint8_t frame[200] = {};
        EXPECT_FALSE(m_device.WriteReports(frame, sizeof frame));
        EXPECT_EQ(m_platform.WriteTimeouts(), c.timeouts) << c.timesOut;
        EXPECT_FALSE(m_device.IsLost());
    }
    // The next frame starts with the full time-out again.
    m_platform.SetWritesFail(false);
    m_platform.ClearWriteTimeouts();
    // 70 bytes make two reports, of 64 and 6 bytes, which is why two time-outs are expected.
    const std::uint8_t frame[70] = {};
    EXPECT_TRUE(m_device.WriteReports(frame, sizeof frame));
    EXPECT_EQ(m_platform.WriteTimeouts(), (std::vector<std::uint32_t>{full, full}));
}

TEST_F(OpenDeviceTest, AFailedWriteToAnInterfaceNoLongerListedLosesTheDevice) {
    ASSERT_EQ(m_opened, 1);
    m_platform.SetWritesFail(true);
    // The handles stay open while the list becomes empty, as after an unplug: the loss is found by
    // looking at the list, not from the failed write alone.
    m_platform.SetInterfaces({});  // unplugged
    const std::uint8_t frame[200] = {};
    EXPECT_FALSE(m_device.WriteReports(frame, sizeof frame));
    // The first failure already settles the loss, so the other three of the four reports are not
    // attempted.
    EXPECT_EQ(m_platform.WrittenReports().size(), 1u);  // nothing more is sent after it
    EXPECT_TRUE(m_device.IsLost());
    EXPECT_FALSE(m_device.StillPresent());
    m_device.Close();
    // Closing clears the mark, so a loss does not carry over into the next connection.
    EXPECT_FALSE(m_device.IsLost());
}

// A removal notice names a node only; a node name used again by another interface or device is
// not the one in use.
TEST_F(OpenDeviceTest, StillPresentOnlyWhileTheSameInterfaceIsListed) {
    ASSERT_EQ(m_opened, 1);
    struct Case {
        const char* name;
        ScriptedInterface listed;
        bool present;
    };
    // All four use the node name of the open device, /dev/hidraw1. Each of the last three differs
    // from it in one point, and one is enough to make it another interface.
    for (const Case& c :
         {Case{"same", kMi02, true}, Case{"other interface", Iface("/dev/hidraw1", 0), false},
          Case{"other port", Interface("/dev/hidraw1", kVid, kPid, 2, "1-3"), false},
          Case{"other identity", Iface("/dev/hidraw1", 2, kVid, 0x0008), false}}) {
        m_platform.SetInterfaces({c.listed});
        EXPECT_EQ(m_device.StillPresent(), c.present) << c.name;
    }
}

TEST(HidDeviceSearch, UsbPortAndHoldKeyAreThoseOfTheAcceptedInterface) {
    ScriptedHidBus platform({Interface("/dev/hidraw1", kVid, kPid, 2, "3-1.4")});
    CHidDevice device(platform);
    // Before a search has accepted an interface, both texts are empty; the key has no bare
    // "usb-port" prefix either.
    EXPECT_EQ(device.UsbPort(), "");
    EXPECT_EQ(device.HoldKey(), "");
    ASSERT_EQ(device.OpenBootDevice(kVid, kPid, nullptr, 2), 1);
    EXPECT_EQ(device.UsbPort(), "3-1.4");
    EXPECT_EQ(device.HoldKey(), "usb-port 3-1.4");
    // Set after the open and still returned below, so the key is not fixed at the moment of
    // opening.
    platform.SetHoldKey("virtual tablet /tmp/t.state");  // a platform's own rule
    EXPECT_EQ(device.HoldKey(), "virtual tablet /tmp/t.state");
}

// Several tablets: the first in port order is taken whatever the enumeration order, a port given
// limits the search to that tablet (another's interfaces are not even opened), and the ports of
// every tablet of the identity are known after the search.
TEST(HidDeviceSearch, TakesTheFirstTabletInPortOrderOrTheOneAtThePortGiven) {
    struct Case {
        const char* port;      // given to the search
        const char* accepted;  // node accepted, "" none
        const char* neverOpened;
    };
    // Ports are ordered by number: 1-2 comes before 1-10, although it is listed later and a
    // comparison as text would put 1-10 first. In the last row no tablet is at 1-3, so nothing is
    // accepted instead of falling back to another one.
    const Case cases[] = {
        {"", "/dev/hidraw2", "/dev/hidraw1"},
        {"1-2", "/dev/hidraw2", "/dev/hidraw1"},
        {"1-10", "/dev/hidraw1", "/dev/hidraw2"},
        {"1-3", "", "/dev/hidraw2"},
    };
    for (const Case& c : cases) {
        ScriptedHidBus platform({Interface("/dev/hidraw0", 0x046d, 0xc52b, 0, "1-1"),
                                 Interface("/dev/hidraw1", kVid, kPid, 0, "1-10"),
                                 Interface("/dev/hidraw2", kVid, kPid, 0, "1-2")});
        CHidDevice device(platform);
        const CBootSearch found = device.FindBootDevice(kVid, kPid, nullptr, 0, c.port);
        // A first character of zero means an empty string, which stands for no node accepted.
        EXPECT_EQ(found.opened, *c.accepted != 0) << c.port;
        EXPECT_EQ(device.DevicePath(), c.accepted) << c.port;
        for (const std::string& event : platform.Events()) {
            // Looks through every kind of event, so a mention of the other tablet's node in any of
            // them fails the test.
            EXPECT_EQ(event.find(c.neverOpened), std::string::npos) << c.port << ": " << event;
        }
        // The same in each case, even when the search was limited to one port or found nothing:
        // sorted, and without 1-1, which belongs to another identity.
        EXPECT_EQ(found.ports, (std::vector<std::string>{"1-2", "1-10"})) << c.port;
    }
}

// The window thread searches, opens and closes while the worker of an earlier connection goes
// on reading and writing: no handle may be closed or replaced under a read or a write.
TEST(HidDeviceThreads, OpenCloseWhileAnotherThreadReadsAndWrites) {
    ScriptedHidBus platform({kMi02});
    CHidDevice device(platform);
    ASSERT_EQ(device.OpenBootDevice(kVid, kPid, nullptr, 2), 1);

    constexpr int kCycles = 300;
    // Atomic because both threads use them without a lock: this one stops the worker, and the
    // count beside it shows the progress made.
    std::atomic<bool> done{false};
    std::atomic<int> passes{0};
    // Everything is captured by reference, so the worker must be joined before these locals go out
    // of scope.
    std::thread worker([&] {
        std::uint8_t buffer[256];
        const std::uint8_t frame[100] = {1};
        while (!done) {
            // The results are ignored: in half of the cycles the device is closed, and a call that
            // does nothing is then correct.
            device.WriteReports(frame, sizeof frame);
            (void)device.ReadReport(buffer);
            ++passes;
        }
    });
    for (int i = 0; i < kCycles; ++i) {
        // The device is open on entry, so even cycles close it and odd ones open it again. Cycle
        // 299 is the last and leaves it open.
        if (i % 2 == 0) {
            device.Close();
        } else {
            EXPECT_EQ(device.OpenBootDevice(kVid, kPid, nullptr, 2), 1);
        }
        // Gives the worker's reads something to return, so that they do not all end as time-outs.
        platform.QueueReport(Report{});
        // Let the worker make passes in each state, so that both sides truly interleave.
        const int before = passes;
        // Two more passes are needed: the first to finish may have begun before the change of
        // state, but the second began after it and so ran wholly in the new state.
        if (!WaitUntil([&] { return passes > before + 1; })) {
            ADD_FAILURE() << "no progress of the worker in cycle " << i;
            break;  // the threads still have to be joined
        }
    }
    // Must come before the join, since the worker loops until it sees this. A thread object
    // destroyed without being joined would end the program.
    done = true;
    worker.join();
    // Closed only after the worker has ended, so the two counts below are final.
    device.Close();
    EXPECT_EQ(platform.Violations(), 0);
    EXPECT_EQ(platform.OpenHandleCount(), 0u);
}

}  // namespace
