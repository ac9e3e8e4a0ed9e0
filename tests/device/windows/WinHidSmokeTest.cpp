// The Windows HID layer on the system it runs on (wine's SetupAPI and HID.DLL in CI): the library
// loads, the HID class can be enumerated to its end, a search for a tablet that is not there
// ends closed, and device notices can be registered for.

#include <gtest/gtest.h>

#include <string>

#include "device/HidDevice.h"
#include "device/windows/WinHidPlatform.h"
#include "tests/mock/RecordingNotifyTarget.h"

namespace {

TEST(WinHidSmoke, EnumeratesTheSystemsHidInterfaces) {
    CWinHidPlatform platform;
    ASSERT_TRUE(platform.Load()) << "HID.DLL or one of its three entry points is missing";
    ASSERT_TRUE(platform.BeginEnumeration()) << "SetupDiGetClassDevsA failed: " << GetLastError();
    std::string path;
    std::uint32_t count = 0;
    while (count < 1000 && platform.GetInterfacePath(count, path)) {
        EXPECT_FALSE(path.empty());
        ++count;
    }
    EXPECT_LT(count, 1000u);
    platform.EndEnumeration();
    RecordProperty("hid_interfaces", static_cast<int>(count));
}

TEST(WinHidSmoke, SearchingForAnAbsentTabletEndsClosed) {
    CWinHidPlatform platform;
    CHidDevice device(platform);
    RecordingNotifyTarget target;
    // A product ID of the open-source vendor's test range that no device here carries.
    EXPECT_EQ(device.OpenBootDevice(0x1209, 0xFFFE, &target, -1), 0);
    EXPECT_FALSE(device.IsOpen());
}

TEST(WinHidSmoke, RegistersForNoticesOnAMessageOnlyWindow) {
    CWinHidPlatform platform;
    ASSERT_TRUE(platform.Load());  // takes the class identifier for the filter
    RecordingNotifyTarget target;
    EXPECT_TRUE(platform.RegisterDeviceNotifications(&target)) << GetLastError();
    platform.UnregisterDeviceNotifications();
}

}  // namespace
