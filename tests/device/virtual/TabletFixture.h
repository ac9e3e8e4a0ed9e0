#pragma once
// Builds a virtual tablet from an option text and brings it into boot-loader mode the way the
// program does: the string request for index 200 on its application interface.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TabletLink.h"
#include "device/virtual/VirtualTabletPlatform.h"

// "a,b" from two option texts, either of which may be empty.
inline std::string JoinOptions(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return a + b;
    return a + "," + b;
}

inline std::unique_ptr<CVirtualTabletPlatform> MakeTablet(const std::string& text) {
    CVirtualTabletOptions options;
    const CError error = ParseVirtualTabletOptions(text, options);
    EXPECT_FALSE(error.Failed()) << text << ": " << error.Text();
    return std::make_unique<CVirtualTabletPlatform>(options);
}

// Sends the switch request (string index 200, 12-byte buffer) on interface 0.
[[nodiscard]] inline bool RequestSwitch(CVirtualTabletPlatform& platform) {
    CTabletLink app(platform);
    if (!app.Open("mi_00")) return false;
    std::uint8_t buffer[12] = {};
    (void)platform.GetIndexedString(app.Handle(), 200, buffer, sizeof buffer);
    return true;
}

// The switch request; true once the boot loader is on the bus.
[[nodiscard]] inline bool SwitchToBootLoader(CVirtualTabletPlatform& platform) {
    return RequestSwitch(platform) &&
           platform.WaitForMode(EVirtualTabletMode::BootLoader, kBusBound);
}

// A tablet in boot-loader mode with a link open on its interface.
struct CBootTablet {
    explicit CBootTablet(const std::string& options)
        : platform(MakeTablet(options)), link(*platform) {}
    [[nodiscard]] bool Start() { return SwitchToBootLoader(*platform) && link.Open(":boot&"); }

    std::unique_ptr<CVirtualTabletPlatform> platform;
    CTabletLink link;
};
