// What the Linux layer reads from sysfs device paths and kernel uevents, and the interface record
// it lists from them.

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "base/NotifyTarget.h"
#include "device/linux/HidrawIdentity.h"
#include "device/linux/HidrawUevent.h"

namespace {

// Checks how kernel device paths, hidraw node names and raw uevent messages are turned into
// interface records and arrival or removal notices. The path tests run each string through the
// parser and then the record builder, so they judge the two steps together. The uevent tests build
// NUL-separated messages by hand and check both the return value and the notice, which must stay
// as it was when a message is refused. The path below serves both halves: as a path case it gives
// port 1-2 and interface 2, and it is the default device path of the built messages.
const char* const kUsbDevPath =
    "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.2/0003:1209:0007.0004/hidraw/hidraw3";

// One path and the record expected from it. A path that is refused expects no ids, zero for both,
// interface -1 and an empty port.
struct DevPathCase {
    const char* devPath;
    bool hasIds;
    std::uint16_t vendorId;
    std::uint16_t productId;
    // Three outcomes: the number after the last dot of a USB interface name (`3-1.4.2:2.10` gives
    // decimal 10), 0 for an identified node that is no USB interface, -1 for a refused path.
    std::int32_t interfaceNumber;
    const char* usbPort;
};

class DevPathTest : public ::testing::TestWithParam<DevPathCase> {};

TEST_P(DevPathTest, ListsTheInterfaceItDescribes) {
    const DevPathCase& c = GetParam();
    // The node is handed in, not derived from the path, so it must come back even when the path is
    // refused.
    const HidInterfaceInfo info =
        HidrawInterfaceInfo("/dev/hidraw3", ParseHidrawDevPath(c.devPath));
    EXPECT_EQ(info.node, "/dev/hidraw3");
    EXPECT_EQ(info.hasIds, c.hasIds);
    EXPECT_EQ(info.vendorId, c.vendorId);
    EXPECT_EQ(info.productId, c.productId);
    EXPECT_EQ(info.interfaceNumber, c.interfaceNumber);
    EXPECT_EQ(info.usbPort, c.usbPort);
}

// The port names the place on the bus, the same for every interface of the device and for its
// boot loader; a node that is no USB interface names none, and, with an identity, is the one
// interface of its device.
INSTANTIATE_TEST_SUITE_P(
    Paths, DevPathTest,
    ::testing::Values(
        DevPathCase{kUsbDevPath, true, 0x1209, 0x0007, 2, "1-2"},
        // Behind a hub, configuration 2, interface 10.
        DevPathCase{"/devices/x/usb3/3-1.4.2/3-1.4.2:2.10/0003:256C:006D.000A/hidraw/hidraw3", true,
                    0x256c, 0x006d, 10, "3-1.4.2"},
        DevPathCase{"/devices/virtual/misc/uhid/0005:046D:B33D.0001/hidraw/hidraw3", true, 0x046d,
                    0xb33d, 0, ""},
        DevPathCase{"/devices/pci0000:00/i2c-ELAN0001:00/0018:04F3:3087.0002/hidraw/hidraw3", true,
                    0x04f3, 0x3087, 0, ""},
        // A USB bus number under something that is no USB interface: no port.
        DevPathCase{"/devices/virtual/0003:1209:0007.0001/hidraw/hidraw3", true, 0x1209, 0x0007, 0,
                    ""},
        DevPathCase{"/devices/x/1-2:1.2/0003:12345:0007.0001/hidraw/hidraw3", false, 0, 0, -1, ""},
        DevPathCase{"/devices/x/1-2:1.2/0003:1209:0007/hidraw/hidraw3", false, 0, 0, -1, ""},
        DevPathCase{"/devices/x/1-2:1.2/0003:1209:0007.0004/input/input7", false, 0, 0, -1, ""},
        DevPathCase{"", false, 0, 0, -1, ""}));

TEST(HidrawIdentity, HidrawNames) {
    struct Case {
        const char* name;
        bool valid;
        std::uint32_t number;
    };
    for (const Case c :
         {Case{"hidraw0", true, 0}, Case{"hidraw12", true, 12}, Case{"hidraw", false, 0},
          Case{"hidraw1a", false, 0}, Case{"xhidraw1", false, 0}, Case{"hidraw-1", false, 0},
          Case{"hidraw123456789", false, 0}, Case{"../hidraw1", false, 0}}) {
        // 99 is no expected number, so accepting `hidraw0` without storing its 0 would show.
        std::uint32_t number = 99;
        EXPECT_EQ(IsHidrawName(c.name, &number), c.valid) << c.name;
        // After a refusal the value of `number` is left open; callers should not rely on it.
        if (c.valid) {
            EXPECT_EQ(number, c.number) << c.name;
        }
    }
}

// A literal with its inner NULs.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
    // N counts the literal's closing NUL, so N - 1 drops just that one. Giving the length keeps
    // the inner NULs, where construction from the pointer alone would stop at the first.
    return std::string(text, N - 1);
}

// Builds a message as the kernel lays it out: an `action@path` summary, then KEY=value fields,
// each ended by a NUL. An empty `devName` leaves the DEVNAME field out, so the node name can come
// only from the end of the path.
std::string Uevent(const std::string& action, const std::string& subsystem,
                   const std::string& devName, const std::string& devPath = kUsbDevPath) {
    std::string m = action + "@" + devPath + '\0' + "ACTION=" + action + '\0' +
                    "DEVPATH=" + devPath + '\0' + "SUBSYSTEM=" + subsystem + '\0';
    if (!devName.empty()) m += "DEVNAME=" + devName + '\0';
    // The sum groups from the left, so the NUL is appended to a string; the literal plus '\0'
    // alone would be pointer arithmetic and lose it.
    return m + "SEQNUM=4711" + '\0';
}

struct UeventCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    std::string message;
    // Netlink gives 0 for the kernel; any other value marks a message sent by a process.
    std::uint32_t senderPid;
    std::optional<DeviceEvent> event;  // none: no notice
    const char* path;
};

class UeventTest : public ::testing::TestWithParam<UeventCase> {};

TEST_P(UeventTest, Parses) {
    const UeventCase& c = GetParam();
    // An event the Linux layer never gives, so that a notice left alone shows.
    DeviceChangeNotice notice;
    notice.event = DeviceEvent::TypeSpecific;
    std::snprintf(notice.path, sizeof notice.path, "untouched");
    // The size goes along because the message holds NULs. The root `/r` is put before the node, so
    // `hidraw3` becomes `/r/dev/hidraw3`.
    const bool accepted =
        ParseHidrawUevent(c.message.data(), c.message.size(), c.senderPid, "/r", notice);
    EXPECT_EQ(accepted, c.event.has_value());
    // Branches on the expectation, not on `accepted`, so the optional is never read while empty,
    // even if the parser wrongly accepts.
    if (c.event) {
        EXPECT_EQ(notice.event, *c.event);
        EXPECT_STREQ(notice.path, c.path);
    } else {
        EXPECT_EQ(notice.event, DeviceEvent::TypeSpecific);  // left alone
        EXPECT_STREQ(notice.path, "untouched");
    }
}

// A notice names the node, as enumeration does.
const char* const kUsbPathBelowR = "/r/dev/hidraw3";

INSTANTIATE_TEST_SUITE_P(
    Messages, UeventTest,
    ::testing::Values(
        UeventCase{"Add", Uevent("add", "hidraw", "hidraw3"), 0, DeviceEvent::Arrival,
                   kUsbPathBelowR},
        UeventCase{"Remove", Uevent("remove", "hidraw", "hidraw3"), 0, DeviceEvent::RemoveComplete,
                   kUsbPathBelowR},
        UeventCase{"NameFromDevPath", Uevent("add", "hidraw", ""), 0, DeviceEvent::Arrival,
                   kUsbPathBelowR},
        UeventCase{"LastFieldWithoutNul",
                   Uevent("add", "hidraw", "hidraw3")
                       .substr(0, Uevent("add", "hidraw", "hidraw3").size() - 1),
                   0, DeviceEvent::Arrival, kUsbPathBelowR},
        UeventCase{"FromAProcess", Uevent("add", "hidraw", "hidraw3"), 1234, std::nullopt, ""},
        UeventCase{"Change", Uevent("change", "hidraw", "hidraw3"), 0, std::nullopt, ""},
        UeventCase{"Bind", Uevent("bind", "hidraw", "hidraw3"), 0, std::nullopt, ""},
        UeventCase{"OtherSubsystem", Uevent("add", "usb", "bus/usb/001/005"), 0, std::nullopt, ""},
        UeventCase{"NameLeavesDev", Uevent("add", "hidraw", "../etc/hidraw3"), 0, std::nullopt, ""},
        UeventCase{"NoSummary", Bytes("ACTION=add\0SUBSYSTEM=hidraw\0DEVNAME=hidraw3\0"), 0,
                   std::nullopt, ""},
        UeventCase{"UdevHeader", Bytes("libudev\0\xfe\xed\xca\xfe"), 0, std::nullopt, ""},
        UeventCase{"Empty", std::string(), 0, std::nullopt, ""}),
    [](const ::testing::TestParamInfo<UeventCase>& info) { return info.param.name; });

TEST(Uevent, LongPathIsCutTo499Characters) {
    // Longer than the notice's path buffer by itself, so the cut falls inside the root and no part
    // of `/dev/hidraw3` remains.
    const std::string root(600, 'r');
    const std::string m = Uevent("add", "hidraw", "hidraw3");
    DeviceChangeNotice notice;
    // A path too long is still accepted and shortened, not refused.
    ASSERT_TRUE(ParseHidrawUevent(m.data(), m.size(), 0, root, notice));
    // Reading the path as a C string also needs the terminating NUL, which takes the last of the
    // buffer's 500 bytes.
    EXPECT_EQ(std::string(notice.path), root.substr(0, sizeof notice.path - 1));
}

}  // namespace
