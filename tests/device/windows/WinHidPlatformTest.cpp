// The Windows HID layer under CHidDevice, on a scripted system: the calls it makes for loading,
// searching, opening, the switch request, reports and notices, and what it makes of the
// answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FakeWinHidSystem.h"
#include "app/Advice.h"
#include "device/HidDevice.h"
#include "device/windows/WinHidPlatform.h"
#include "device/windows/WinInterfacePath.h"
#include "tests/mock/RecordingNotifyTarget.h"

namespace {

constexpr std::uint16_t kVid = 0x1209;
constexpr std::uint16_t kPid = 0x0007;
const std::string kMi00 = "\\\\?\\hid#vid_1209&pid_0007&mi_00#7&1a2b3c&0&0000#{4d1e55b2-f16f}";
const std::string kMi02 = "\\\\?\\HID#VID_1209&PID_0007&MI_02#7&1a2b3c&0&0000#{4d1e55b2-f16f}";
const std::string kKeyboard = "\\\\?\\hid#vid_046d&pid_c31c&mi_00#8&2&0&0000#{4d1e55b2-f16f}";

FakeWinInterface Iface(std::string path, std::uint16_t vid = kVid, std::uint16_t pid = kPid,
                       DWORD openError = ERROR_SUCCESS) {
    return FakeWinInterface{std::move(path), vid, pid, openError};
}

FakeReport Report(std::uint8_t first) {
    FakeReport report(kHidReportSize, 0);
    for (std::size_t i = 1; i < report.size(); ++i)
        report[i] = static_cast<std::uint8_t>(first + i);
    return report;
}

std::vector<std::string> Matching(const std::vector<std::string>& events, const std::string& head) {
    std::vector<std::string> found;
    for (const std::string& e : events) {
        if (e.rfind(head, 0) == 0) found.push_back(e);
    }
    return found;
}

// A device object on the layer on the fake system.
struct Rig {
    explicit Rig(std::vector<FakeWinInterface> interfaces)
        : system(std::move(interfaces)), platform(&system), device(platform) {}
    [[nodiscard]] bool Open(std::int32_t interfaceNumber = 2) {
        lastSearch = device.FindBootDevice(kVid, kPid, &target, interfaceNumber);
        return lastSearch.opened;
    }
    CBootSearch lastSearch;  // what Open found
    CFakeWinHidSystem system;
    CWinHidPlatform platform;
    CHidDevice device;
    RecordingNotifyTarget target;
};

TEST(WinHidLayer, LoadsHidDllAndItsThreeEntryPointsOnce) {
    Rig rig({Iface(kMi02)});
    EXPECT_EQ(rig.system.Loaded(), (std::vector<std::string>{"HID.DLL"}));
    EXPECT_EQ(rig.system.EntryPoints(),
              (std::vector<std::string>{"HidD_GetHidGuid", "HidD_GetAttributes",
                                        "HidD_GetIndexedString"}));
    ASSERT_TRUE(rig.Open());
    EXPECT_EQ(rig.system.Loaded().size(), 1u);
    // Another tablet's device object on the same platform loads nothing again.
    CHidDevice second(rig.platform);
    EXPECT_EQ(rig.system.Loaded().size(), 1u);
    EXPECT_EQ(rig.system.EntryPoints().size(), 3u);
    EXPECT_EQ(second.OpenBootDevice(kVid, kPid, &rig.target, 2), 1);
}

TEST(WinHidLayer, WithoutHidDllNothingIsFoundAndNothingOpened) {
    CFakeWinHidSystem system({Iface(kMi02)});
    system.m_libraryMissing = true;
    CWinHidPlatform platform(&system);
    CHidDevice device(platform);
    RecordingNotifyTarget target;
    EXPECT_EQ(device.OpenBootDevice(kVid, kPid, &target, 2), 0);
    EXPECT_TRUE(system.ClassDevsFlags().empty());
    EXPECT_TRUE(system.Opens().empty());
}

TEST(WinHidLayer, SearchesPresentHidInterfacesAndOpensEachTwiceBeforeItsAttributes) {
    Rig rig({Iface(kKeyboard, 0x046D, 0xC31C), Iface(kMi00), Iface(kMi02)});
    ASSERT_TRUE(rig.Open(2));
    EXPECT_EQ(rig.system.ClassDevsFlags(), (std::vector<DWORD>{0x12}));
    const std::vector<FakeCreateFile> opens = rig.system.Opens();
    ASSERT_EQ(opens.size(), 6u);
    for (std::size_t i = 0; i < opens.size(); ++i) {
        EXPECT_EQ(opens[i].path, (std::vector<std::string>{kKeyboard, kMi00, kMi02})[i / 2]);
        EXPECT_EQ(opens[i].access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
        EXPECT_EQ(opens[i].share, static_cast<DWORD>(FILE_SHARE_READ | FILE_SHARE_WRITE));
        EXPECT_EQ(opens[i].disposition, static_cast<DWORD>(OPEN_EXISTING));
        // Both opens are overlapped: every write and every read is waited for with a time-out.
        EXPECT_EQ(opens[i].flags, static_cast<DWORD>(FILE_FLAG_OVERLAPPED));
    }
    // Attributes through the read handle, with the record's size set; refused interfaces closed.
    const std::vector<std::string> events = rig.system.Events();
    EXPECT_EQ(Matching(events, "attributes"),
              (std::vector<std::string>{"attributes " + kKeyboard + " size=12",
                                        "attributes " + kMi00 + " size=12",
                                        "attributes " + kMi02 + " size=12"}));
    EXPECT_EQ(Matching(events, "close"),
              (std::vector<std::string>{"close " + kKeyboard, "close " + kKeyboard,
                                        "close " + kMi00, "close " + kMi00}));
    EXPECT_EQ(Matching(events, "destroy list").size(), 1u);
    EXPECT_EQ(rig.system.OpenFiles(), 2u);
    EXPECT_EQ(rig.device.DevicePath(), kMi02);
}

TEST(WinHidLayer, NoMatchLeavesNothingOpenAndNoRegistration) {
    Rig rig({Iface(kKeyboard, 0x046D, 0xC31C), Iface(kMi00)});
    EXPECT_FALSE(rig.Open(2));
    EXPECT_EQ(rig.system.OpenFiles(), 0u);
    EXPECT_EQ(rig.system.OpenEvents(), 0u);
    EXPECT_TRUE(Matching(rig.system.Events(), "register").empty());
}

// A refusal to open the tablet's interface is named, with advice that fits Windows; a refusal
// of another device (keyboards are held by Windows) or a missing interface is not.
TEST(WinHidLayer, AccessDeniedNamesTheInterfaceWithWindowsAdvice) {
    Rig rig({Iface(kKeyboard, 0x046D, 0xC31C, ERROR_ACCESS_DENIED),
             Iface(kMi00, kVid, kPid, ERROR_FILE_NOT_FOUND),
             Iface(kMi02, kVid, kPid, ERROR_SHARING_VIOLATION)});
    EXPECT_FALSE(rig.Open(2));
    EXPECT_EQ(rig.lastSearch.deniedPaths, kMi02 + "\n");
    CAdviceContext context;
    context.deniedPaths = rig.lastSearch.deniedPaths;
    const std::string advice = AdviceFor(UpdateOutcome::NoDevice, context);
    EXPECT_NE(advice.find(kMi02), std::string::npos) << advice;
    EXPECT_NE(advice.find("Another program holds the tablet"), std::string::npos) << advice;
    EXPECT_EQ(advice.find("udev"), std::string::npos) << advice;
}

TEST(WinHidLayer, SwitchRequestAsksForString200WithATwelveByteBufferOnTheReadHandle) {
    Rig rig({Iface(kMi02)});
    EXPECT_EQ(rig.device.RequestBootMode().kind, HidOpenError::None);  // closed: nothing
    EXPECT_TRUE(Matching(rig.system.Events(), "string").empty());
    ASSERT_TRUE(rig.Open());
    EXPECT_EQ(rig.device.RequestBootMode().kind, HidOpenError::None);
    EXPECT_EQ(Matching(rig.system.Events(), "string"),
              (std::vector<std::string>{"string " + kMi02 + " 200 12"}));
}

TEST(WinHidLayer, WritesWhole65ByteReportsOverlapped) {
    Rig rig({Iface(kMi02)});
    ASSERT_TRUE(rig.Open());
    std::uint8_t bytes[129];
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
    EXPECT_TRUE(rig.device.WriteReports(bytes, sizeof bytes));
    const std::vector<FakeReport> written = rig.system.Written();
    ASSERT_EQ(written.size(), 3u);
    for (const FakeReport& report : written) {
        ASSERT_EQ(report.size(), kHidReportSize);
        EXPECT_EQ(report[0], 0);
    }
    EXPECT_EQ(written[1][1], 65);
    EXPECT_EQ(written[2][1], 129);
    EXPECT_EQ(written[2][2], 0xFF);
    EXPECT_EQ(Matching(rig.system.Events(), "write"),
              std::vector<std::string>(3, "write " + kMi02 + " overlapped=1"));
    EXPECT_TRUE(Matching(rig.system.Events(), "cancel").empty());
}

// A tablet that stopped taking output reports: the write is waited for its time-out, then
// cancelled and waited for until the system has ended it, and fails as a time-out does. The
// rest of the frame goes without waiting. The tablet is still listed, so it is not lost.
TEST(WinHidLayer, AWriteNotTakenWithinItsTimeOutIsCancelledAndFails) {
    Rig rig({Iface(kMi02)});
    rig.system.m_writesHang = true;
    ASSERT_TRUE(rig.Open());
    const std::uint8_t frame[129] = {1, 2, 3};
    EXPECT_FALSE(rig.device.WriteReports(frame, sizeof frame));
    EXPECT_FALSE(rig.device.IsLost());
    EXPECT_TRUE(rig.system.Written().empty());
    std::vector<std::string> transfer;
    for (const std::string& e : rig.system.Events()) {
        if (e.rfind("write", 0) == 0 || e.rfind("wait", 0) == 0 || e.rfind("cancel", 0) == 0)
            transfer.push_back(e);
    }
    const std::string write = "write " + kMi02 + " overlapped=1";
    const std::string cancel = "cancel " + kMi02;
    EXPECT_EQ(transfer, (std::vector<std::string>{write, "wait 100", cancel, "wait 250",  //
                                                  write, "wait 0", cancel, "wait 250",    //
                                                  write, "wait 0", cancel, "wait 250"}));
    // Nothing is left pending: the handles close without further waits.
    rig.device.Close();
    EXPECT_EQ(rig.system.OpenFiles(), 0u);
    EXPECT_EQ(rig.system.OpenEvents(), 0u);
}

// A driver that never ends a cancelled I/O: its completion record and event stay with the
// system (the event is never closed), and no further I/O goes through that handle.
TEST(WinHidLayer, AnIoThatNeverEndsKeepsItsRecordAndBlocksNothing) {
    struct Case {
        const char* name;
        bool write;
    };
    for (const Case c : {Case{"write", true}, Case{"read", false}}) {
        SCOPED_TRACE(c.name);
        Rig rig({Iface(kMi02)});
        rig.system.m_writesHang = true;
        rig.system.m_cancelIgnored = true;
        rig.system.SkipWaits([](DWORD) {});
        ASSERT_TRUE(rig.Open());
        const std::uint8_t frame[10] = {};
        std::uint8_t buffer[64] = {};
        if (c.write) {
            EXPECT_FALSE(rig.device.WriteReports(frame, sizeof frame));
            EXPECT_FALSE(rig.device.WriteReports(frame, sizeof frame));
            EXPECT_EQ(Matching(rig.system.Events(), "write").size(), 1u);
        } else {
            EXPECT_EQ(rig.device.ReadReport(buffer), 0);  // leaves the read pending
        }
        rig.device.Close();
        EXPECT_EQ(rig.system.OpenFiles(), 0u);
        EXPECT_EQ(rig.system.OpenEvents(), 1u);  // the record's event, still the system's
        EXPECT_EQ(rig.device.ReadReport(buffer), 0);
    }
}

TEST(WinHidLayer, ReadsAReportWithinTheBoundAndDropsItsReportId) {
    Rig rig({Iface(kMi02)});
    ASSERT_TRUE(rig.Open());
    rig.system.DeliverReport(kMi02, Report(10));
    std::uint8_t buffer[64] = {};
    ASSERT_EQ(rig.device.ReadReport(buffer), 64);
    EXPECT_EQ(buffer[0], 11);
    EXPECT_EQ(buffer[63], 74);
    EXPECT_EQ(Matching(rig.system.Events(), "wait"), (std::vector<std::string>{"wait 100"}));
}

// A report that arrives just after a read timed out completes the read left pending, and the
// next call hands it over: it is not lost, and no second read is started meanwhile.
TEST(WinHidLayer, AReportArrivingAfterATimeOutIsDeliveredByTheNextRead) {
    Rig rig({Iface(kMi02)});
    ASSERT_TRUE(rig.Open());
    std::uint8_t buffer[64] = {};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(rig.device.ReadReport(buffer), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    rig.system.DeliverReport(kMi02, Report(20));
    ASSERT_EQ(rig.device.ReadReport(buffer), 64);
    EXPECT_EQ(buffer[0], 21);
    EXPECT_EQ(Matching(rig.system.Events(), "read").size(), 1u);
}

TEST(WinHidLayer, ClosingCancelsThePendingReadAndWaitsForItBeforeReleasingHandles) {
    Rig rig({Iface(kMi02)});
    ASSERT_TRUE(rig.Open());
    std::uint8_t buffer[64] = {};
    EXPECT_EQ(rig.device.ReadReport(buffer), 0);  // leaves a read pending
    rig.device.Close();
    const std::vector<std::string> events = rig.system.Events();
    const auto cancel = std::find(events.begin(), events.end(), "cancel " + kMi02);
    ASSERT_NE(cancel, events.end());
    const auto wait = std::find(cancel, events.end(), "wait 1000");
    ASSERT_NE(wait, events.end());
    EXPECT_NE(std::find(wait, events.end(), "close " + kMi02), events.end());
    EXPECT_EQ(rig.system.OpenFiles(), 0u);
    EXPECT_EQ(rig.system.OpenEvents(), 0u);
    EXPECT_EQ(rig.device.ReadReport(buffer), 0);
}

// WM_DEVICECHANGE as the system sends it: a header, the class, the interface path.
struct Broadcast {
    explicit Broadcast(const std::string& path, DWORD deviceType = DBT_DEVTYP_DEVICEINTERFACE) {
        std::memset(&storage, 0, sizeof storage);
        auto* b = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(&storage);
        b->dbcc_size = static_cast<DWORD>(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) +
                                          path.size() + 1);
        b->dbcc_devicetype = deviceType;
        b->dbcc_classguid = CFakeWinHidSystem::kHidGuid;
        std::memcpy(b->dbcc_name, path.c_str(), path.size() + 1);
    }
    LPARAM Param() { return reinterpret_cast<LPARAM>(&storage); }
    struct {
        DEV_BROADCAST_DEVICEINTERFACE_A head;
        char rest[600];
    } storage;
};

TEST(WinHidLayer, DeviceNoticesReachTheTargetWhileRegistered) {
    Rig rig({Iface(kMi02)});
    ASSERT_TRUE(rig.Open());
    const HWND window = rig.system.NotifiedWindow();
    ASSERT_NE(window, nullptr);
    const DEV_BROADCAST_DEVICEINTERFACE_A filter = rig.system.NotificationFilter();
    EXPECT_EQ(filter.dbcc_devicetype, static_cast<DWORD>(DBT_DEVTYP_DEVICEINTERFACE));
    EXPECT_TRUE(IsEqualGUID(filter.dbcc_classguid, CFakeWinHidSystem::kHidGuid));

    Broadcast removed(kMi02);
    Broadcast volume(kMi00, DBT_DEVTYP_VOLUME);
    Broadcast arrived(kMi00);
    EXPECT_EQ(SendMessageA(window, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, removed.Param()),
              TRUE);
    EXPECT_EQ(SendMessageA(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, volume.Param()), TRUE);
    EXPECT_EQ(SendMessageA(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0), TRUE);
    EXPECT_EQ(SendMessageA(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, arrived.Param()), TRUE);
    const std::vector<DeviceChangeNotice> notices = rig.target.Device();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].event, DeviceEvent::RemoveComplete);
    EXPECT_STREQ(notices[0].path, kMi02.c_str());
    EXPECT_EQ(notices[1].event, DeviceEvent::Arrival);
    EXPECT_STREQ(notices[1].path, kMi00.c_str());

    rig.device.Close();
    EXPECT_EQ(Matching(rig.system.Events(), "unregister").size(), 1u);
    (void)SendMessageA(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, arrived.Param());
    EXPECT_EQ(rig.target.Device().size(), 2u);
}

// A bus shared by several updates registers for notices once, right after loading and before
// any search: the filter already names the HID class.
TEST(WinHidLayer, NoticesRegisteredBeforeAnySearchAreForTheHidClass) {
    CFakeWinHidSystem system({Iface(kMi02)});
    CWinHidPlatform platform(&system);
    RecordingNotifyTarget target;
    ASSERT_TRUE(platform.Load());
    ASSERT_TRUE(platform.RegisterDeviceNotifications(&target));
    EXPECT_TRUE(system.ClassDevsFlags().empty());
    EXPECT_TRUE(
        IsEqualGUID(system.NotificationFilter().dbcc_classguid, CFakeWinHidSystem::kHidGuid));
    platform.UnregisterDeviceNotifications();
}

TEST(WinHidLayer, NoticePathsAreCutTo499Characters) {
    const std::string longPath(700, 'p');
    Broadcast notice(longPath.substr(0, 590));
    DeviceChangeNotice out;
    ASSERT_TRUE(CDeviceNoticeWindow::NoticeOf(DBT_DEVICEQUERYREMOVE, notice.Param(), out));
    EXPECT_EQ(out.event, DeviceEvent::QueryRemove);
    EXPECT_EQ(std::strlen(out.path), 499u);
}

// Each event code of WM_DEVICECHANGE that names a step of an interface becomes its portable
// event, in a notice that carries the path; the codes that name none carry no notice.
struct EventCodeCase {
    WPARAM code;
    std::optional<DeviceEvent> event;
};

class WinEventCode : public ::testing::TestWithParam<EventCodeCase> {};

TEST_P(WinEventCode, MapsToItsPortableEvent) {
    DeviceEvent event = DeviceEvent::TypeSpecific;
    EXPECT_EQ(CDeviceNoticeWindow::EventOf(GetParam().code, event), GetParam().event.has_value());
    Broadcast broadcast(kMi00);
    DeviceChangeNotice out;
    out.event = DeviceEvent::TypeSpecific;
    EXPECT_EQ(CDeviceNoticeWindow::NoticeOf(GetParam().code, broadcast.Param(), out),
              GetParam().event.has_value());
    if (GetParam().event) {
        EXPECT_EQ(event, *GetParam().event);
        EXPECT_EQ(out.event, *GetParam().event);
        EXPECT_STREQ(out.path, kMi00.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, WinEventCode,
    ::testing::Values(EventCodeCase{DBT_DEVICEARRIVAL, DeviceEvent::Arrival},
                      EventCodeCase{DBT_DEVICEQUERYREMOVE, DeviceEvent::QueryRemove},
                      EventCodeCase{DBT_DEVICEQUERYREMOVEFAILED, DeviceEvent::QueryRemoveFailed},
                      EventCodeCase{DBT_DEVICEREMOVEPENDING, DeviceEvent::RemovePending},
                      EventCodeCase{DBT_DEVICEREMOVECOMPLETE, DeviceEvent::RemoveComplete},
                      EventCodeCase{DBT_DEVICETYPESPECIFIC, DeviceEvent::TypeSpecific},
                      EventCodeCase{DBT_DEVNODES_CHANGED, std::nullopt},
                      EventCodeCase{DBT_CUSTOMEVENT, std::nullopt},
                      EventCodeCase{DBT_CONFIGCHANGED, std::nullopt}));

}  // namespace

namespace {

// A scripted device tree: a composite tablet and, on the same port, its boot loader with one
// interface (the tablet after its restart; both are in one tree here so that one test compares
// them), a keyboard whose second interface has two collections, a Bluetooth pen, a device whose
// hub gives only a location text, and one whose USB node has left the tree.
const std::string kPortPaths = std::string("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USB(2)") + '\0' +
                               "ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)#ACPI(RHUB)#ACPI(HS03)";
const std::string kPort = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USB(2)";
const std::string kTabletPath =
    "\\\\?\\hid#vid_1209&pid_0007&mi_00#7&1a2b3c&0&0000#{4d1e55b2-f16f}";
const std::string kBootPath = "\\\\?\\hid#vid_1209&pid_7777#6&3f00&0&0000#{4d1e55b2-f16f}";
const std::string kCollectionPath =
    "\\\\?\\hid#vid_046d&pid_c31c&mi_01&col02#8&2&0&0001#{4d1e55b2-f16f}";
const std::string kBluetoothPath =
    "\\\\?\\hid#{00001124-0000-1000}_vid&0002056a_pid&0357#9&1&0&0000#{4d1e55b2-f16f}";
const std::string kHubTextPath = "\\\\?\\hid#vid_1209&pid_0008#6&4&0&0000#{4d1e55b2-f16f}";
const std::string kLostPath = "\\\\?\\hid#vid_1209&pid_0009#6&5&0&0000#{4d1e55b2-f16f}";

FakeWinInterface At(std::string path, DeviceNode node, std::uint16_t pid = kPid) {
    FakeWinInterface iface = Iface(std::move(path), kVid, pid);
    iface.node = node;
    return iface;
}

std::map<DeviceNode, FakeDevNode> Tree() {
    return {
        {1, {"USB\\ROOT_HUB30\\4&1D&0&0", 0, "PCIROOT(0)#PCI(1400)#USBROOT(0)", ""}},
        {10, {"HID\\VID_1209&PID_0007&MI_00\\7&1A2B3C&0&0000", 11, "", ""}},
        {11, {"USB\\VID_1209&PID_0007&MI_00\\6&2A&0&0000", 12, "", ""}},
        {12, {"USB\\VID_1209&PID_0007\\5&2&0&2", 1, kPortPaths, "Port_#0002.Hub_#0003"}},
        {20, {"HID\\VID_1209&PID_7777\\6&3F00&0&0000", 21, "", ""}},
        {21, {"usb\\vid_1209&pid_7777\\5&2&0&2", 1, kPortPaths, "Port_#0002.Hub_#0003"}},
        {30, {"HID\\VID_046D&PID_C31C&MI_01&COL02\\8&2&0&0001", 31, "", ""}},
        {31, {"USB\\VID_046D&PID_C31C&MI_01\\7&9&0&0001", 32, "", ""}},
        {32, {"USB\\VID_046D&PID_C31C\\5&2&0&4", 1, "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)", ""}},
        {40, {"HID\\{00001124-0000-1000}_VID&0002056A_PID&0357\\9&1&0&0000", 41, "", ""}},
        {41, {"BTHENUM\\{00001124-0000-1000}_VID&0002056A_PID&0357\\8&5", 1, "", ""}},
        {50, {"HID\\VID_1209&PID_0008\\6&4&0&0000", 51, "", ""}},
        {51, {"USB\\VID_1209&PID_0008\\5&2&0&1", 1, "", "Port_#0001.Hub_#0003"}},
        {60, {"HID\\VID_1209&PID_0009\\6&5&0&0000", 61, "", ""}},  // 61: left the tree
    };
}

TEST(WinHidLayer, TheUsbPortIsTheLocationOfTheUsbDeviceAboveTheInterface) {
    Rig rig({At(kTabletPath, 10), At(kBootPath, 20), At(kCollectionPath, 30),
             At(kBluetoothPath, 40), At(kHubTextPath, 50), At(kLostPath, 60), Iface(kKeyboard)});
    rig.system.m_nodes = Tree();
    struct Case {
        const char* name;
        std::string path;
        std::string port;
    };
    const Case cases[] = {
        {"an interface of a composite tablet", kTabletPath, kPort},
        {"its path in other letter case",
         "\\\\?\\HID#VID_1209&PID_0007&MI_00#7&1A2B3C&0&0000"
         "#{4D1E55B2-F16F}",
         kPort},
        // The boot loader with one interface, on the same port: the same key across the restart.
        {"a boot loader with one interface", kBootPath, kPort},
        {"a second collection of a composite device", kCollectionPath,
         "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)"},
        {"a hub that gives only a location text", kHubTextPath, "Port_#0001.Hub_#0003"},
        {"not on USB", kBluetoothPath, ""},
        {"a parent that left the tree", kLostPath, ""},
        {"an interface without a node", kKeyboard, ""},
        {"a path the system does not know", "\\\\?\\hid#vid_1209&pid_0007#gone#{x}", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rig.platform.UsbPortOf(c.path), c.port) << c.name;
        HidInterfaceInfo listed = InterfaceOfWindowsPath(c.path);
        listed.usbPort = rig.platform.UsbPortOf(c.path);
        EXPECT_EQ(rig.platform.HoldKeyOf(listed), c.port.empty() ? "" : "usb-port " + c.port)
            << c.name;
    }
    // Enumeration lists each interface with its port.
    std::vector<HidInterfaceInfo> listed;
    ASSERT_TRUE(rig.platform.EnumerateInterfaces(listed));
    const std::vector<std::string> ports = {
        kPort, kPort, "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)", "", "Port_#0001.Hub_#0003", "", ""};
    ASSERT_EQ(listed.size(), ports.size());
    for (std::size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(listed[i].usbPort, ports[i]) << i;
    EXPECT_EQ(listed[0].interfaceNumber, 0);  // a composite device's interface 0
    EXPECT_EQ(listed[1].interfaceNumber, 0);  // the one interface of the boot loader
    EXPECT_EQ(listed[2].interfaceNumber, 1);
    EXPECT_EQ(rig.system.OpenLists(), 0u);
    EXPECT_EQ(rig.system.OpenFiles(), 0u);  // the tree is asked without opening the device
}

TEST(WinHidLayer, TheOpenTabletAndItsBootLoaderShareOneHoldKey) {
    {
        Rig rig({At(kTabletPath, 10)});
        rig.system.m_nodes = Tree();
        ASSERT_TRUE(rig.Open(0));
        EXPECT_EQ(rig.device.HoldKey(), "usb-port " + kPort);
    }

    Rig boot({At(kBootPath, 20, 0x7777)});
    boot.system.m_nodes = Tree();
    ASSERT_EQ(boot.device.OpenBootDevice(kVid, 0x7777, &boot.target, 0), 1);
    EXPECT_EQ(boot.device.HoldKey(), "usb-port " + kPort);
}

// Two tablets of one model on one hub and a third on a hub that gives only a location text, each
// seen running its firmware (a composite device) and in its boot loader (one interface, another
// product ID). The hub gives whatever is plugged into its port the same location, so both modes of
// a tablet are at one port and the tablets are at three.
const std::string kHubPaths = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)";
const std::string kPortA = kHubPaths + "#USB(2)";
const std::string kPortB = kHubPaths + "#USB(10)";
constexpr std::uint16_t kBootPid = 0x7777;

std::string TabletPath(char tablet, bool boot) {
    return boot ? std::string("\\\\?\\hid#vid_1209&pid_7777#6&") + tablet + "b&0&0000#{4d1e55b2}"
                : std::string("\\\\?\\hid#vid_1209&pid_0007&mi_00#7&") + tablet +
                      "a&0&0000#{4d1e55b2}";
}

// The device nodes of one tablet in both modes at `port`; nodes from `base` on.
void AddTablet(std::map<DeviceNode, FakeDevNode>& tree, DeviceNode base, char tablet,
               const std::string& port, const std::string& portText) {
    const std::string instance = std::string("5&") + tablet + "&0&2";
    const std::string paths = port + '\0' + "ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)";
    tree[base] = {"HID\\VID_1209&PID_0007&MI_00\\7&" + std::string(1, tablet), base + 1, "", ""};
    tree[base + 1] = {"USB\\VID_1209&PID_0007&MI_00\\6&" + std::string(1, tablet), base + 2, "",
                      ""};
    tree[base + 2] = {"USB\\VID_1209&PID_0007\\" + instance, 1, port.empty() ? "" : paths,
                      portText};
    tree[base + 5] = {"HID\\VID_1209&PID_7777\\6&" + std::string(1, tablet), base + 6, "", ""};
    tree[base + 6] = {"USB\\VID_1209&PID_7777\\" + instance, 1, port.empty() ? "" : paths,
                      portText};
}

struct Bench {
    std::vector<FakeWinInterface> interfaces;
    std::map<DeviceNode, FakeDevNode> tree;
};

// Tablets A and B at ports 2 and 10 of one hub, C at a hub that gives only a location text;
// `booted` lists the tablets in their boot loader, the others run their firmware.
Bench ThreeTablets(const std::string& booted) {
    Bench bench;
    bench.tree[1] = {"USB\\ROOT_HUB30\\4&1D&0&0", 0, "PCIROOT(0)#PCI(1400)#USBROOT(0)", ""};
    const struct {
        char tablet;
        DeviceNode base;
        std::string port;
        std::string text;
    } tablets[] = {{'a', 100, kPortA, "Port_#0002.Hub_#0003"},
                   {'b', 200, kPortB, "Port_#0010.Hub_#0003"},
                   {'c', 300, "", "Port_#0001.Hub_#0007"}};
    for (const auto& t : tablets) {
        AddTablet(bench.tree, t.base, t.tablet, t.port, t.text);
        const bool boot = booted.find(t.tablet) != std::string::npos;
        bench.interfaces.push_back(
            At(TabletPath(t.tablet, boot), t.base + (boot ? 5 : 0), boot ? kBootPid : kPid));
    }
    return bench;
}

TEST(WinHidLayer, EachTabletKeepsItsPortAcrossTheRestartAndNoTwoShareOne) {
    struct Case {
        char tablet;
        std::string port;
    };
    const Case cases[] = {{'a', kPortA}, {'b', kPortB}, {'c', "Port_#0001.Hub_#0007"}};
    const Bench running = ThreeTablets("");
    const Bench booted = ThreeTablets("abc");
    Rig rig(running.interfaces);
    rig.system.m_interfaces.insert(rig.system.m_interfaces.end(), booted.interfaces.begin(),
                                   booted.interfaces.end());
    rig.system.m_nodes = running.tree;
    for (const Case& c : cases) {
        const std::string application = rig.platform.UsbPortOf(TabletPath(c.tablet, false));
        EXPECT_EQ(application, c.port) << c.tablet;
        EXPECT_EQ(rig.platform.UsbPortOf(TabletPath(c.tablet, true)), application) << c.tablet;
    }
    std::vector<HidInterfaceInfo> listed;
    ASSERT_TRUE(rig.platform.EnumerateInterfaces(listed));
    ASSERT_EQ(listed.size(), 6u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(listed[i].usbPort, cases[i].port) << i;
        EXPECT_EQ(listed[i + 3].usbPort, cases[i].port) << i;
        EXPECT_EQ(rig.platform.HoldKeyOf(listed[i]), rig.platform.HoldKeyOf(listed[i + 3])) << i;
    }
    EXPECT_NE(listed[0].usbPort, listed[1].usbPort);
    EXPECT_NE(listed[1].usbPort, listed[2].usbPort);
    EXPECT_NE(listed[0].usbPort, listed[2].usbPort);
}

// After the switch request only the boot loader at the switched tablet's port is opened: tablet
// A, left in its boot loader before, is first in port order and is never touched.
TEST(WinHidLayer, TheBootLoaderAtTheSwitchedTabletsPortIsOpenedNeverAnother) {
    const Bench bench = ThreeTablets("ab");
    Rig rig(bench.interfaces);
    rig.system.m_nodes = bench.tree;
    const CBootSearch found = rig.device.FindBootDevice(kVid, kBootPid, &rig.target, 0, kPortB);
    ASSERT_TRUE(found.opened);
    EXPECT_EQ(rig.device.DevicePath(), TabletPath('b', true));
    EXPECT_EQ(rig.device.UsbPort(), kPortB);
    EXPECT_EQ(found.ports, (std::vector<std::string>{kPortA, kPortB}));
    for (const FakeCreateFile& open : rig.system.Opens()) {
        EXPECT_EQ(open.path, TabletPath('b', true));
    }
    rig.device.Close();
    // Without a port the first in port order: USB(2) before USB(10).
    ASSERT_EQ(rig.device.OpenBootDevice(kVid, kBootPid, &rig.target, 0), 1);
    EXPECT_EQ(rig.device.UsbPort(), kPortA);
}

// One platform serves every tablet's search at once: each sees the whole bus with its ports,
// and every snapshot taken is released once.
TEST(WinHidLayer, SearchesFromSeveralThreadsAtOnceEachListTheWholeBus) {
    const Bench bench = ThreeTablets("b");
    Rig rig(bench.interfaces);
    rig.system.m_nodes = bench.tree;
    std::vector<HidInterfaceInfo> expected;
    ASSERT_TRUE(rig.platform.EnumerateInterfaces(expected));
    ASSERT_EQ(expected.size(), 3u);
    constexpr int kThreads = 4;
    constexpr int kSearches = 200;
    std::vector<int> whole(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&rig, &expected, &whole, t] {
            for (int i = 0; i < kSearches; ++i) {
                std::vector<HidInterfaceInfo> listed;
                if (rig.platform.EnumerateInterfaces(listed) && listed == expected) ++whole[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(whole, std::vector<int>(kThreads, kSearches));
    EXPECT_EQ(Matching(rig.system.Events(), "destroy list").size(),
              rig.system.ClassDevsFlags().size());
    EXPECT_EQ(rig.system.OpenLists(), 0u);
}

}  // namespace
