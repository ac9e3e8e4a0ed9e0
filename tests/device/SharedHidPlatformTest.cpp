// One bus shared by several updates at once: every client's owner sees every device notice until
// it unregisters, the bus is loaded and registered once, and everything else passes straight on.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "device/SharedHidPlatform.h"
#include "tests/mock/RecordingNotifyTarget.h"
#include "tests/mock/ScriptedHidBus.h"

namespace {

DeviceChangeNotice Removal(const char* path) {
    DeviceChangeNotice notice;
    notice.event = DeviceEvent::RemoveComplete;
    std::strncpy(notice.path, path, sizeof notice.path - 1);
    return notice;
}

TEST(SharedHidPlatform, EveryRegisteredClientSeesEveryNoticeUntilItLeaves) {
    ScriptedHidBus bus;
    RecordingNotifyTarget first;
    RecordingNotifyTarget second;
    {
        CSharedHidPlatform shared(bus);
        EXPECT_EQ(bus.LoadCalls(), 1);
        ASSERT_EQ(bus.RegisterCalls(), 1);
        INotifyTarget* const busTarget = bus.RegisteredTarget();
        ASSERT_NE(busTarget, nullptr);

        std::unique_ptr<IHidPlatform> a = shared.NewClient();
        std::unique_ptr<IHidPlatform> b = shared.NewClient();
        EXPECT_TRUE(a->Load());
        ASSERT_TRUE(a->RegisterDeviceNotifications(&first));
        ASSERT_TRUE(b->RegisterDeviceNotifications(&second));
        busTarget->PostDeviceChange(Removal("one"));
        ASSERT_EQ(first.Device().size(), 1u);
        ASSERT_EQ(second.Device().size(), 1u);
        EXPECT_STREQ(second.Device()[0].path, "one");

        a->UnregisterDeviceNotifications();
        busTarget->PostDeviceChange(Removal("two"));
        EXPECT_EQ(first.Device().size(), 1u);
        EXPECT_EQ(second.Device().size(), 2u);
        b.reset();  // a client that goes away takes its target with it
        busTarget->PostDeviceChange(Removal("three"));
        EXPECT_EQ(second.Device().size(), 2u);
        // Clients never load or register the bus again.
        EXPECT_EQ(bus.LoadCalls(), 1);
        EXPECT_EQ(bus.RegisterCalls(), 1);
    }
    EXPECT_EQ(bus.UnregisterCalls(), 1);
}

}  // namespace
