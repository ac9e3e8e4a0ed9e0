#pragma once
// One engine on a fake boot-loader device, a fake clock and a recording window. The worker's
// passes are driven by the test (Pass), so every step is deterministic and nothing waits.

#include <gtest/gtest.h>

#include "BootEngineTestPeer.h"
#include "protocol/BootEngine.h"
#include "tests/mock/FakeClock.h"
#include "tests/mock/RecordingNotifyTarget.h"
#include "tests/mock/ScriptedHidBus.h"

class EngineTest : public testing::Test {
protected:
    static void OpenFakeDevice(CBootEngine& target) {
        ASSERT_EQ(
            target.Device().OpenBootDevice(ScriptedHidBus::kVendorId, ScriptedHidBus::kProductId,
                                           nullptr, ScriptedHidBus::kInterface),
            1);
    }

    // Opens the fake device and points the notices at the recording window.
    void Connect() {
        OpenFakeDevice(engine);
        peer.SetNotifyTarget(&window);
    }

    void Pass(int count = 1) {
        for (int i = 0; i < count; ++i) engine.RunWorkerPass();
    }

    FakeClock clock{1000};
    ScriptedHidBus platform{clock};
    RecordingNotifyTarget window;
    CHidDevice device{platform};
    CBootEngine engine{device, clock};
    CBootEngineTestPeer peer{engine};
};
