// Which attached interfaces are tablets of a model, in which mode, and whether they open: from
// the interfaces and open outcomes a scripted platform lists.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeHidPlatform.h"
#include "device/InterfacePath.h"
#include "device/TabletInventory.h"

namespace {

constexpr std::uint16_t kVid = 0x1209;
constexpr std::uint16_t kBootPid = 0x0007;
constexpr std::uint16_t kModelPid = 0x0001;
const CTabletModel kModel = {{kVid, kModelPid, 2}, {kVid, kBootPid, 0}};

std::string Path(int node, const char* usb, std::uint16_t pid, int iface) {
    char path[128];
    std::snprintf(path, sizeof path, "/dev/hidraw%d?usb=%s:1.%d&vid_1209&pid_%04x&mi_0%d", node,
                  usb, iface, pid, iface);
    return path;
}

FakeInterface Iface(const std::string& path, std::uint16_t pid,
                    HidOpenError openError = HidOpenError::None) {
    return {path, kVid, pid, openError, openError, false};
}

struct Seen {
    ETabletMode mode;
    int interfaceNumber;
    std::string node;
    ENodeAccess access;
    bool operator==(const Seen&) const = default;
};

struct InventoryCase {
    const char* name;
    std::vector<FakeInterface> interfaces;
    std::vector<Seen> expected;
};

std::vector<Seen> List(const std::vector<FakeInterface>& interfaces) {
    FakeHidPlatform platform;
    platform.m_interfaces = interfaces;
    std::vector<Seen> seen;
    for (const CAttachedTablet& t : ListAttachedTablets(platform, {&kModel, 1})) {
        EXPECT_EQ(t.model, 0u);
        seen.push_back({t.mode, t.interfaceNumber, t.node, t.access});
    }
    // Nothing stays open, and nothing was written or asked of a tablet.
    EXPECT_EQ(platform.OpenHandleCount(), 0u);
    EXPECT_EQ(platform.WriteCalls(), 0u);
    EXPECT_TRUE(platform.m_stringIndexes.empty());
    return seen;
}

class Inventory : public testing::TestWithParam<InventoryCase> {};

TEST_P(Inventory, ListsEachTabletOnceWithItsModeAndAccess) {
    EXPECT_EQ(List(GetParam().interfaces), GetParam().expected);
}

const InventoryCase kCases[] = {
    {"RunningFirmwareShowsSeveralInterfaces",
     {Iface(Path(0, "1-1", kBootPid, 0), kBootPid), Iface(Path(1, "1-1", kBootPid, 1), kBootPid),
      Iface(Path(2, "1-1", kBootPid, 2), kBootPid)},
     {{ETabletMode::Application, 0, "/dev/hidraw0", ENodeAccess::Open}}},
    {"BootLoaderShowsOneInterface",
     {Iface(Path(4, "1-1", kBootPid, 0), kBootPid)},
     {{ETabletMode::BootLoader, 0, "/dev/hidraw4", ENodeAccess::Open}}},
    {"TwoTabletsInTheirBootLoaders",
     {Iface(Path(4, "1-1", kBootPid, 0), kBootPid), Iface(Path(5, "1-2", kBootPid, 0), kBootPid)},
     {{ETabletMode::BootLoader, 0, "/dev/hidraw4", ENodeAccess::Open},
      {ETabletMode::BootLoader, 0, "/dev/hidraw5", ENodeAccess::Open}}},
    {"ATabletWithTheModelsOwnIdentity",
     {Iface(Path(3, "1-1", kModelPid, 2), kModelPid)},
     {{ETabletMode::Application, 2, "/dev/hidraw3", ENodeAccess::Open}}},
    {"ARefusedNodeIsJudgedByThePathsIdentity",
     {Iface(Path(6, "1-1", kBootPid, 0), kBootPid, HidOpenError::Denied)},
     {{ETabletMode::BootLoader, 0, "/dev/hidraw6", ENodeAccess::Denied}}},
    {"OtherDevicesAndNodesWithoutIdentityAreLeftOut",
     {{"/dev/hidraw0?usb=1-4:1.0&vid_046d&pid_c52b&mi_00", 0x046d, 0xc52b, HidOpenError::None,
       HidOpenError::None, false},
      {"/dev/hidraw1", 0, 0, HidOpenError::Denied, HidOpenError::Denied, false},
      Iface(Path(2, "1-1", kBootPid, 1), kBootPid)},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Tablets, Inventory, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<InventoryCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Inventory, FirstTabletInBootLoaderAsksTheFirstOfTheModel) {
    std::vector<CAttachedTablet> tablets(2);
    tablets[0].model = 1;
    tablets[0].mode = ETabletMode::BootLoader;
    tablets[1].model = 0;
    tablets[1].mode = ETabletMode::Application;
    EXPECT_FALSE(FirstTabletInBootLoader(tablets, 0));
    EXPECT_TRUE(FirstTabletInBootLoader(tablets, 1));
    EXPECT_FALSE(FirstTabletInBootLoader({}, 0));
}

TEST(InterfacePath, ReadsIdentityInterfaceAndNode) {
    std::uint16_t vid = 0, pid = 0;
    EXPECT_TRUE(ParsePathIds("\\\\?\\HID#VID_1209&PID_0007&MI_00#7&1a2b", vid, pid));
    EXPECT_EQ(vid, 0x1209);
    EXPECT_EQ(pid, 0x0007);
    EXPECT_FALSE(ParsePathIds("/dev/hidraw1", vid, pid));
    EXPECT_FALSE(ParsePathIds("/dev/hidraw1?vid_12", vid, pid));
    EXPECT_EQ(PathInterfaceNumber("/dev/hidraw3?usb=1-2:1.2&vid_1209&pid_0007&mi_02"), 2);
    EXPECT_EQ(PathInterfaceNumber("x&mi_012"), 12);
    EXPECT_EQ(PathInterfaceNumber("/dev/hidraw3"), -1);
    EXPECT_EQ(PathInterfaceNumber("mi_00"), -1);  // never at the very start
    EXPECT_EQ(PathNode("/dev/hidraw3?usb=1-2:1.2"), "/dev/hidraw3");
    EXPECT_EQ(PathNode("virtual:usb-1-1:1.0:app"), "virtual:usb-1-1:1.0:app");
}

// Windows device paths: a composite device's interfaces carry MI_xx, the one interface of a
// single-interface device carries its identity alone and is interface 0. A Windows path is its
// own node, "\\?\" and all.
TEST(InterfacePath, WindowsPathsOfBothShapes) {
    struct Case {
        const char* path;
        std::int32_t interfaceNumber;
    };
    const Case cases[] = {
        {"\\\\?\\HID#VID_1209&PID_0007&MI_02#7&1a2b3c&0&0000#{4d1e55b2}", 2},
        {"\\\\?\\hid#vid_1209&pid_0007&mi_00#7&1a2b3c&0&0000#{4d1e55b2}", 0},
        {"\\\\?\\hid#vid_1209&pid_0007#6&2b3c4d&0&0000#{4d1e55b2}", 0},
        {"\\\\?\\HID#VID_1209&PID_0007#6&2B3C4D&0&0000#{4D1E55B2}", 0},
        {"\\\\?\\hid#vid_1209&pid_0007&mi_1#6&2b3c4d", -1},  // MI_ without the rule's 0
        {"\\\\?\\hid#{00001124-0000}_dev&0002#8&1", -1},     // names no USB identity
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathInterfaceNumber(c.path), c.interfaceNumber) << c.path;
        EXPECT_EQ(PathNode(c.path), c.path);
        for (std::int32_t n : {0, 2}) {
            EXPECT_EQ(PathHoldsInterface(c.path, n), n == c.interfaceNumber) << c.path << " " << n;
        }
        EXPECT_TRUE(PathHoldsInterface(c.path, -1));
    }
}

}  // namespace
