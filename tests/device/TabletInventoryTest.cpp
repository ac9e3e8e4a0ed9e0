// Which attached interfaces are tablets of a model, in which mode, and whether they open: from
// the interfaces and open outcomes a scripted platform lists.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/TabletInventory.h"
#include "tests/mock/ScriptedHidBus.h"

namespace {

// Scripted interface lists go through the inventory functions, and the resulting tablets are
// compared with expected ones. The table-driven cases share one path: List builds a fresh platform
// from a case, turns each tablet found into a Seen, and checks that the scan left no handle open.
// The remaining tests cover what the table leaves out, namely the boot loader queries, the ports
// and the port order.
constexpr std::uint16_t kVid = 0x1209;
constexpr std::uint16_t kBootPid = 0x0007;
constexpr std::uint16_t kModelPid = 0x0001;
// The first entry is the model's own identity, expected on interface 2, and the second is the boot
// identity, expected on interface 0. Running firmware can show the boot identity too, so the
// product id alone does not settle the mode.
const CTabletModel kModel = {{kVid, kModelPid, 2}, {kVid, kBootPid, 0}};

// hidraw node `node` at USB port `usb`, interface `iface`, with the identity 1209:pid.
ScriptedInterface Iface(int node, const char* usb, std::uint16_t pid, int iface,
                        HidOpenError openError = HidOpenError::None) {
    ScriptedInterface i = Interface("/dev/hidraw" + std::to_string(node), kVid, pid, iface, usb);
    // Reading and writing fail alike, so a refused node cannot be opened either way.
    i.writeOpenError = openError;
    i.readOpenError = openError;
    return i;
}

// A node whose identity enumeration cannot tell, and which the user may not open.
ScriptedInterface Unlisted(std::string node) {
    ScriptedInterface i;
    i.listed.node = std::move(node);
    i.writeOpenError = HidOpenError::Denied;
    i.readOpenError = HidOpenError::Denied;
    return i;
}

// Keeps just the fields the table compares; the defaulted equality lets EXPECT_EQ compare whole
// vectors of these.
struct Seen {
    ETabletMode mode;
    int interfaceNumber;
    std::string node;
    ENodeAccess access;
    bool operator==(const Seen&) const = default;
};

struct InventoryCase {
    const char* name;
    std::vector<ScriptedInterface> interfaces;
    std::vector<Seen> expected;
};

// The model list holds one entry, so every tablet found must carry model index 0.
std::vector<Seen> List(const std::vector<ScriptedInterface>& interfaces) {
    ScriptedHidBus platform(interfaces);
    std::vector<Seen> seen;
    for (const CAttachedTablet& t : ListAttachedTablets(platform, {&kModel, 1})) {
        EXPECT_EQ(t.model, 0u);
        seen.push_back({t.mode, t.interfaceNumber, t.node, t.access});
    }
    // Nothing stays open, and nothing was written or asked of a tablet.
    EXPECT_EQ(platform.OpenHandleCount(), 0u);
    EXPECT_TRUE(platform.WrittenReports().empty());
    EXPECT_TRUE(platform.StringRequests().empty());
    return seen;
}

class Inventory : public testing::TestWithParam<InventoryCase> {};

// Vector equality also checks count and order, so a tablet listed twice or out of order fails the
// case.
TEST_P(Inventory, ListsEachTabletOnceWithItsModeAndAccess) {
    EXPECT_EQ(List(GetParam().interfaces), GetParam().expected);
}

// Interfaces are grouped by USB port: kBootPid on interfaces 0, 1 and 2 of port 1-1 gives one
// Application tablet, while interface 0 alone gives a BootLoader one. In the last case kBootPid
// shows only interface 1, not the expected 0, so nothing is listed.
const InventoryCase kCases[] = {
    {"RunningFirmwareShowsSeveralInterfaces",
     {Iface(0, "1-1", kBootPid, 0), Iface(1, "1-1", kBootPid, 1), Iface(2, "1-1", kBootPid, 2)},
     {{ETabletMode::Application, 0, "/dev/hidraw0", ENodeAccess::Open}}},
    {"BootLoaderShowsOneInterface",
     {Iface(4, "1-1", kBootPid, 0)},
     {{ETabletMode::BootLoader, 0, "/dev/hidraw4", ENodeAccess::Open}}},
    {"TwoTabletsInTheirBootLoaders",
     {Iface(4, "1-1", kBootPid, 0), Iface(5, "1-2", kBootPid, 0)},
     {{ETabletMode::BootLoader, 0, "/dev/hidraw4", ENodeAccess::Open},
      {ETabletMode::BootLoader, 0, "/dev/hidraw5", ENodeAccess::Open}}},
    {"OneRunningBesideAnotherInItsBootLoader",
     {Iface(0, "1-1", kBootPid, 0), Iface(1, "1-1", kBootPid, 1), Iface(4, "1-2", kBootPid, 0)},
     {{ETabletMode::Application, 0, "/dev/hidraw0", ENodeAccess::Open},
      {ETabletMode::BootLoader, 0, "/dev/hidraw4", ENodeAccess::Open}}},
    {"ATabletWithTheModelsOwnIdentity",
     {Iface(3, "1-1", kModelPid, 2)},
     {{ETabletMode::Application, 2, "/dev/hidraw3", ENodeAccess::Open}}},
    {"ARefusedNodeIsJudgedByTheListedIdentity",
     {Iface(6, "1-1", kBootPid, 0, HidOpenError::Denied)},
     {{ETabletMode::BootLoader, 0, "/dev/hidraw6", ENodeAccess::Denied}}},
    {"OtherDevicesAndNodesWithoutIdentityAreLeftOut",
     {Interface("/dev/hidraw0", 0x046d, 0xc52b, 0, "1-4"), Unlisted("/dev/hidraw1"),
      Iface(2, "1-1", kBootPid, 1)},
     {}},
};

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Tablets, Inventory, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<InventoryCase>& info) {
                             return std::string(info.param.name);
                         });

// Model 0 is running while model 1 is in its boot loader, so an answer that ignored the model
// index would fail the first check. An empty list gives a false result.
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

TEST(Inventory, EachTabletCarriesItsPort) {
    ScriptedHidBus platform({Iface(0, "2-1.4", kBootPid, 0), Iface(1, "2-1.4", kBootPid, 1),
                             Iface(4, "1-3", kBootPid, 0)});
    const std::vector<CAttachedTablet> tablets = ListAttachedTablets(platform, {&kModel, 1});
    // An assertion rather than an expectation, because the lines below index both elements.
    ASSERT_EQ(tablets.size(), 2u);
    EXPECT_EQ(tablets[0].usbPort, "2-1.4");
    EXPECT_EQ(tablets[1].usbPort, "1-3");
    EXPECT_FALSE(TabletInBootLoader(tablets, 0, "2-1.4"));
    EXPECT_TRUE(TabletInBootLoader(tablets, 0, "1-3"));
    EXPECT_FALSE(TabletInBootLoader(tablets, 0, "9-9"));
    // An empty port selects the tablet at 2-1.4, which is running, so the result is false even
    // though the one at 1-3 is in its boot loader.
    EXPECT_FALSE(TabletInBootLoader(tablets, 0, ""));  // the first found
}

// Port 1-10 has two interfaces but appears once; the foreign device at 1-1 and the interface with
// an empty port are dropped. Plain string order would put 1-10 ahead of 1-2.
TEST(Inventory, TabletPortsListsEachTabletOnceInPortOrderWithoutOpening) {
    ScriptedHidBus platform({Iface(0, "1-10", kBootPid, 0), Iface(1, "1-10", kBootPid, 1),
                             Iface(2, "1-2", kBootPid, 0), Iface(3, "1-4", kModelPid, 2),
                             Interface("/dev/hidraw9", 0x046d, 0xc52b, 0, "1-1"),
                             Iface(5, "", kBootPid, 0)});
    EXPECT_EQ(TabletPorts(platform, kModel), (std::vector<std::string>{"1-2", "1-4", "1-10"}));
    EXPECT_EQ(platform.OpenHandleCount(), 0u);
    // Searching backwards from position 0 can match only at the start, so this rejects events that
    // begin with "open".
    for (const std::string& event : platform.Events())
        EXPECT_EQ(event.rfind("open", 0), std::string::npos);
}

// The list is already sorted, so PortBefore must be true exactly when i < j. Trying each pair both
// ways, and each port against itself, also proves the order strict: 1-1.2 precedes 1-1.10, and no
// port precedes itself.
TEST(Inventory, PortOrderComparesNumbersAsNumbers) {
    const std::vector<std::string> ordered = {"",
                                              "1-1",
                                              "1-1.2",
                                              "1-1.10",
                                              "1-2",
                                              "1-10",
                                              "2-1",
                                              "10-1",
                                              "PCIROOT(0)#USB(1)",
                                              "PCIROOT(0)#USB(2)"};
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        for (std::size_t j = 0; j < ordered.size(); ++j) {
            EXPECT_EQ(PortBefore(ordered[i], ordered[j]), i < j)
                << "'" << ordered[i] << "' before '" << ordered[j] << "'";
        }
    }
}

}  // namespace
