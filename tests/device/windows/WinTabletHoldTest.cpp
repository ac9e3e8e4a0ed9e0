// The Windows hold of a tablet: a named object per key, the same for every program and session
// on the machine, that names its holder.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "system/TabletHold.h"

namespace {

const std::string kKey = "usb-port PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USB(2)";

std::string ThisProcess() {
    return "windows_layer_test, process " + std::to_string(GetCurrentProcessId());
}

TEST(WinTabletHold, ASecondHoldOfOneKeyIsRefusedAndNamesTheHolder) {
    CTabletHold first;
    std::string holder = "stale";
    ASSERT_TRUE(first.Take(kKey, holder));
    EXPECT_EQ(holder, "");
    EXPECT_EQ(first.Key(), kKey);
    EXPECT_TRUE(first.Take(kKey, holder));  // held already: still held

    struct Case {
        const char* name;
        std::string key;
    };
    // The same key, and the same key in other letter case (Windows names are case-blind).
    for (const Case& c : {Case{"same", kKey}, Case{"other case",
                                                   "USB-PORT pciroot(0)#pci(1400)"
                                                   "#usbroot(0)#usb(3)#usb(2)"}}) {
        CTabletHold second;
        EXPECT_FALSE(second.Take(c.key, holder)) << c.name;
        EXPECT_EQ(holder, ThisProcess()) << c.name;
        EXPECT_EQ(second.Key(), "") << c.name;
    }
    // The refused attempts left nothing behind that keeps the tablet held.
    first.Release();
    EXPECT_EQ(first.Key(), "");
    CTabletHold third;
    EXPECT_TRUE(third.Take(kKey, holder));
    EXPECT_EQ(holder, "");
}

TEST(WinTabletHold, OtherKeysAndNoKeyAreFree) {
    CTabletHold first;
    CTabletHold other;
    CTabletHold none;
    std::string holder;
    ASSERT_TRUE(first.Take(kKey, holder));
    EXPECT_TRUE(other.Take(kKey + "#USB(1)", holder));
    EXPECT_TRUE(none.Take("", holder));
    // Taking another key lets go of the one held before.
    ASSERT_TRUE(first.Take("virtual tablet C:\\state", holder));
    CTabletHold again;
    EXPECT_TRUE(again.Take(kKey, holder));
    EXPECT_FALSE(CTabletHold().Take("VIRTUAL TABLET c:\\STATE", holder));
}

TEST(WinTabletHold, TheHoldEndsWithItsHolder) {
    std::string holder;
    {
        CTabletHold scoped;
        ASSERT_TRUE(scoped.Take(kKey, holder));
    }
    CTabletHold next;
    EXPECT_TRUE(next.Take(kKey, holder));
}

}  // namespace
