// What the Windows layer reads from a HID device path: the identity, and the interface number by
// the rule of composite and single-interface devices. Plain text work: it runs on every build.

#include <gtest/gtest.h>

#include <string>

#include "device/windows/WinInterfacePath.h"

namespace {

TEST(WinInterfacePath, ReadsIdentityAndInterface) {
    std::uint16_t vid = 0, pid = 0;
    EXPECT_TRUE(ParsePathIds("\\\\?\\HID#VID_1209&PID_0007&MI_00#7&1a2b", vid, pid));
    EXPECT_EQ(vid, 0x1209);
    EXPECT_EQ(pid, 0x0007);
    EXPECT_FALSE(ParsePathIds("\\\\?\\hid#x", vid, pid));
    EXPECT_FALSE(ParsePathIds("\\\\?\\hid#vid_12", vid, pid));
    EXPECT_EQ(PathInterfaceNumber("\\\\?\\hid#vid_1209&pid_0007&mi_02#7"), 2);
    EXPECT_EQ(PathInterfaceNumber("x&mi_012"), 12);
    EXPECT_EQ(PathInterfaceNumber("\\\\?\\hid#x"), -1);
    EXPECT_EQ(PathInterfaceNumber("mi_00"), -1);  // never at the very start
}

// A composite device's interfaces carry MI_xx, the one interface of a single-interface device
// carries its identity alone and is interface 0. A Windows path is its own node, "\\?\" and all;
// the path tells no USB port.
TEST(WinInterfacePath, PathsOfBothShapes) {
    struct Case {
        const char* path;
        bool hasIds;
        std::int32_t interfaceNumber;
    };
    const Case cases[] = {
        {"\\\\?\\HID#VID_1209&PID_0007&MI_02#7&1a2b3c&0&0000#{4d1e55b2}", true, 2},
        {"\\\\?\\hid#vid_1209&pid_0007&mi_00#7&1a2b3c&0&0000#{4d1e55b2}", true, 0},
        {"\\\\?\\hid#vid_1209&pid_0007#6&2b3c4d&0&0000#{4d1e55b2}", true, 0},
        {"\\\\?\\HID#VID_1209&PID_0007#6&2B3C4D&0&0000#{4D1E55B2}", true, 0},
        {"\\\\?\\hid#vid_1209&pid_0007&mi_1#6&2b3c4d", true, -1},  // MI_ without the rule's 0
        {"\\\\?\\hid#{00001124-0000}_dev&0002#8&1", false, -1},    // names no USB identity
    };
    for (const Case& c : cases) {
        const HidInterfaceInfo info = InterfaceOfWindowsPath(c.path);
        EXPECT_EQ(info.node, c.path);
        EXPECT_EQ(info.hasIds, c.hasIds) << c.path;
        if (c.hasIds) {
            EXPECT_EQ(info.vendorId, 0x1209) << c.path;
            EXPECT_EQ(info.productId, 0x0007) << c.path;
        }
        EXPECT_EQ(info.interfaceNumber, c.interfaceNumber) << c.path;
        EXPECT_EQ(info.usbPort, "") << c.path;
    }
}

}  // namespace
