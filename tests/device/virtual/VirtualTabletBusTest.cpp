// Several virtual tablets on one bus: the bus options, and the bus that lists each tablet at a
// port of its own and passes each operation to the tablet it belongs to.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "device/virtual/VirtualTabletBus.h"
#include "device/virtual/VirtualTabletOptions.h"
#include "tests/support/TempFolder.h"

namespace {

using Tablets = std::vector<CVirtualTabletOptions>;

// One option text that must parse. `holds` runs only after the tablet count has been asserted, so
// each check may index `t[0]` up to `t[count - 1]` without testing the size itself.
struct CBusCase {
    const char* text;
    std::size_t count;
    std::function<bool(const Tablets&)> holds;
};

TEST(VirtualBusOptions, ReadsTheCountTheSharedAndThePerTabletOptions) {
    const CBusCase cases[] = {
        {"", 1, [](const Tablets& t) { return t[0].statePath.empty(); }},
        {"state=run.state", 1, [](const Tablets& t) { return t[0].statePath == "run.state"; }},
        {"tablets=1,state=run.state", 1,
         [](const Tablets& t) { return t[0].statePath == "run.state"; }},
        {"tablets=3,state=run.state,drop=0.5", 3,
         [](const Tablets& t) {
             // With more than one tablet the shared state path gets a suffix counted from 1, so
             // `t[0]` has "run.state.1". The case before this one shows that `tablets=1` adds no
             // suffix. Other shared options, such as drop, reach the tablets unchanged.
             return t[0].statePath == "run.state.1" && t[1].statePath == "run.state.2" &&
                    t[2].statePath == "run.state.3" && t[0].drop == 0.5 && t[2].drop == 0.5;
         }},
        {"vanish_after@2=40,tablets=3,vanish_after=7", 3,
         [](const Tablets& t) {
             // The value for one tablet wins over the shared one whatever their order:
             // `vanish_after@2=40` comes before both the count and `vanish_after=7`, yet the
             // second tablet keeps 40.
             return t[0].vanishAfter == 7 && t[1].vanishAfter == 40 && t[2].vanishAfter == 7;
         }},
        {"tablets=8,start_in_boot@8=1,bad_crc@1=1", 8,
         [](const Tablets& t) {
             // The number after @ counts from 1 and the vector from 0, so @8 is `t[7]` and @1 is
             // `t[0]`. The neighbours `t[6]` and `t[1]` show that the option goes no further.
             return t[7].startInBoot && !t[6].startInBoot && t[0].badCrc && !t[1].badCrc;
         }},
        {"tablets=2,state=s,state@2=other", 2,
         [](const Tablets& t) { return t[0].statePath == "s.1" && t[1].statePath == "other"; }},
    };
    for (const CBusCase& c : cases) {
        Tablets tablets;
        const CError error = ParseVirtualBusOptions(c.text, tablets);
        ASSERT_FALSE(error.Failed()) << c.text << ": " << error.Text();
        ASSERT_EQ(tablets.size(), c.count) << c.text;
        EXPECT_TRUE(c.holds(tablets)) << c.text;
    }
}

// The second string of each pair is a fragment that the error must contain, not the whole message.
// The "tablets=9" case therefore leaves out the part about the expected range, which the first
// case already checks.
TEST(VirtualBusOptions, RefusesBadCountsAndTabletNumbersNamingThem) {
    const std::pair<const char*, const char*> cases[] = {
        {"tablets=0", "option 'tablets': bad value '0' (expected a tablet count from 1 to 8)"},
        {"tablets=9", "option 'tablets': bad value '9'"},
        {"tablets=two", "option 'tablets': bad value 'two'"},
        {"tablets=2,tablets=3", "option 'tablets' given twice"},
        {"tablets=2,vanish_after@3=1", "option 'vanish_after@3': there is no tablet 3 among 2"},
        {"vanish_after@0=1", "option 'vanish_after@0': no tablet '0'"},
        {"vanish_after@x=1", "option 'vanish_after@x': no tablet 'x'"},
        {"tablets=2,drop@1=0.1,drop@1=0.2", "option 'drop' given twice (in 'drop@1')"},
        {"tablets=2,bogus@1=1", "unknown option 'bogus' (in 'bogus@1')"},
        {"tablets=2,drop=2", "option 'drop': bad value '2'"},
        {"tablets=2,,drop=0.1", "empty option between commas"},
    };
    for (const auto& [text, expected] : cases) {
        Tablets tablets;
        const CError error = ParseVirtualBusOptions(text, tablets);
        EXPECT_TRUE(error.Failed()) << text;
        EXPECT_NE(error.Text().find(expected), std::string::npos) << text << ": " << error.Text();
        // A refused text must yield no tablets, even when a valid count precedes the bad option,
        // as in "tablets=2,drop=2".
        EXPECT_TRUE(tablets.empty()) << text;
    }
}

TEST(VirtualBusOptions, HelpNamesTheCountAndThePerTabletForm) {
    const std::string help = VirtualTabletOptionsHelp();
    EXPECT_NE(help.find("tablets=N"), std::string::npos);
    EXPECT_NE(help.find("key@k=value"), std::string::npos);
}

// A bus of `count` tablets, tablet k from `options[k]` (fast boot for the tests).
std::unique_ptr<CVirtualTabletBus> MakeBus(std::vector<CVirtualTabletOptions> options) {
    // Tablet k of the vector gets port k + 1 on the bus: index 0 is "1-1" and index 2 is "1-3".
    // The options come in by value, so setting the boot delay to 0 below leaves the caller's own
    // options alone.
    std::vector<std::unique_ptr<CVirtualTabletPlatform>> tablets;
    for (std::size_t k = 0; k < options.size(); ++k) {
        options[k].bootDelayMs = 0;
        tablets.push_back(std::make_unique<CVirtualTabletPlatform>(options[k], nullptr,
                                                                   CVirtualTabletBus::PortOf(k)));
    }
    // The bus takes ownership of the tablets. A test that needs one of them afterwards reaches it
    // through `Tablet(k)`, counted from 0.
    return std::make_unique<CVirtualTabletBus>(std::move(tablets));
}

TEST(VirtualTabletBus, ListsEachTabletAtItsOwnPortInPortOrder) {
    // The tablet in its boot loader sits in the middle, so the list has 3 + 1 + 3 = 7 entries and
    // its single interface lands at index 3. A wrong order of tablets would change the list of
    // ports.
    CVirtualTabletOptions inBoot;
    inBoot.startInBoot = true;
    auto bus = MakeBus({{}, inBoot, {}});
    std::vector<HidInterfaceInfo> listed;
    ASSERT_TRUE(bus->EnumerateInterfaces(listed));
    // Three interfaces running the firmware, one in the boot loader, three again.
    std::vector<std::string> ports;
    // A set drops duplicates, so it is as large as the list only if no two interfaces share a
    // node, even when they belong to different tablets in the same mode.
    std::set<std::string> nodes;
    for (const HidInterfaceInfo& i : listed) {
        ports.push_back(i.usbPort);
        nodes.insert(i.node);
    }
    EXPECT_EQ(ports, (std::vector<std::string>{"1-1", "1-1", "1-1", "1-2", "1-3", "1-3", "1-3"}));
    EXPECT_EQ(nodes.size(), listed.size());
    EXPECT_EQ(listed[3].node,
              CVirtualTabletPlatform::InterfacePath(EVirtualTabletMode::BootLoader, 0, "1-2"));
    EXPECT_EQ(CVirtualTabletBus::PortOf(7), "1-8");
}

TEST(VirtualTabletBus, HandlesReachTheirOwnTabletOnly) {
    auto bus = MakeBus({{}, {}});
    const std::string second =
        CVirtualTabletPlatform::InterfacePath(EVirtualTabletMode::Application, 0, "1-2");
    const std::string first =
        CVirtualTabletPlatform::InterfacePath(EVirtualTabletMode::Application, 0, "1-1");
    const HidHandle a = bus->Open(first, HidOpenMode::Read, nullptr);
    const HidHandle b = bus->Open(second, HidOpenMode::Read, nullptr);
    ASSERT_NE(a, kNoHandle);
    ASSERT_NE(b, kNoHandle);
    // The operations below are given a handle and no port, so the handle alone has to tell the bus
    // which tablet is meant.
    EXPECT_NE(a, b);
    // The switch request to tablet 2 sends it alone to its boot loader.
    std::uint8_t reply[12] = {};
    (void)bus->GetIndexedString(b, 200, reply, sizeof reply);
    // The request does not switch the mode at once, hence the wait. `Tablet(1)` counts from 0 and
    // is the tablet at port "1-2", the one `b` was opened on.
    EXPECT_TRUE(
        bus->Tablet(1).WaitForMode(EVirtualTabletMode::BootLoader, std::chrono::seconds(10)));
    EXPECT_EQ(bus->Tablet(0).Mode(), EVirtualTabletMode::Application);
    // Starting from None shows that Missing was set by the failed `Open` and was not there before.
    // The path names a port that no tablet on this bus has.
    HidOpenError error = HidOpenError::None;
    EXPECT_EQ(bus->Open("virtual:usb-9-9:1.0:app", HidOpenMode::Read, &error), kNoHandle);
    EXPECT_EQ(error, HidOpenError::Missing);
    bus->Close(a);
    bus->Close(b);
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    // A closed handle must no longer reach any tablet, so even a plain query through it fails.
    EXPECT_FALSE(bus->GetAttributes(a, vid, pid));
}

TEST(VirtualTabletBus, EachTabletWithAStateFileHasAHoldKeyOfItsOwn) {
    CVirtualTabletOptions one;
    one.statePath = "bus-test.state.1";
    CVirtualTabletOptions two;
    two.statePath = "bus-test.state.2";
    auto bus = MakeBus({one, two});
    std::vector<HidInterfaceInfo> listed;
    ASSERT_TRUE(bus->EnumerateInterfaces(listed));
    // The list is in port order, so its front belongs to the first tablet and its back to the
    // second, however many interfaces each one shows.
    const std::string first = bus->HoldKeyOf(listed.front());
    const std::string last = bus->HoldKeyOf(listed.back());
    EXPECT_FALSE(first.empty());
    EXPECT_FALSE(last.empty());
    EXPECT_NE(first, last);
}

// The state file names its tablet for the hold by the file itself: every path that leads to one
// file gives one key, and another file another key. A file that does not exist yet is named by
// its folder and its name.
TEST(VirtualTabletBus, EveryPathOfOneStateFileGivesOneHoldKey) {
    namespace fs = std::filesystem;
    const CTempFolder folder("mendrix-holdkey-");
    ASSERT_TRUE(folder.Made());
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before a link to it is made.
    std::ofstream(folder.Path("tablet.state")) << "x";
    std::ofstream(folder.Path("other.state")) << "x";
    fs::create_directory(folder.Path("sub"));
    fs::create_hard_link(folder.Path("tablet.state"), folder.Path("sub/hard-link.state"));
    // Each call builds a new bus, so equal keys must come from the state file and not from
    // anything one bus remembers. If nothing is listed, the fallback text avoids indexing an empty
    // list, and the cases that expect a different key then fail.
    const auto keyOf = [](const std::string& path) {
        CVirtualTabletOptions options;
        options.statePath = path;
        auto bus = MakeBus({options});
        std::vector<HidInterfaceInfo> listed;
        return bus->EnumerateInterfaces(listed) && !listed.empty() ? bus->HoldKeyOf(listed[0])
                                                                   : std::string("no tablet");
    };
    const std::string key = keyOf(folder.Path("tablet.state"));
    ASSERT_FALSE(key.empty());
    struct Case {
        const char* name;
        std::string path;
        // Whether the path must give the same key as "tablet.state". The loop compares this with
        // the result of the key comparison, so one check covers both the equal and the different
        // cases.
        bool sameTablet;
    };
    std::vector<Case> cases = {
        {"another spelling", folder.Path("sub/../tablet.state"), true},
        {"a hard link in another folder", folder.Path("sub/hard-link.state"), true},
        {"another file", folder.Path("other.state"), false},
        {"a file not made yet", folder.Path("new.state"), false},
    };
#ifndef _WIN32
    // Symbolic links are left out on Windows, where creating them can need a special privilege.
    // The hard link above is tested on every platform.
    fs::create_symlink(folder.Path("tablet.state"), folder.Path("link.state"));
    fs::create_directory_symlink(folder.Path("sub"), folder.Path("linked-sub"));
    cases.push_back({"a symbolic link", folder.Path("link.state"), true});
    cases.push_back(
        {"a hard link through a linked folder", folder.Path("linked-sub/hard-link.state"), true});
#endif
    for (const Case& c : cases) {
        EXPECT_EQ(keyOf(c.path) == key, c.sameTablet) << c.name << ": " << keyOf(c.path);
    }
    // A file not made yet: the same through another spelling of its folder, another name not.
    EXPECT_EQ(keyOf(folder.Path("new.state")), keyOf(folder.Path("sub/../new.state")));
    EXPECT_NE(keyOf(folder.Path("new.state")), keyOf(folder.Path("new2.state")));
    // A file not made yet still needs a real key: two empty keys would also have passed the
    // equality check above.
    EXPECT_NE(keyOf(folder.Path("new.state")), "");
}

}  // namespace
