// The real bus. Until the Linux HID layer is part of the build, a bus without HID access: every
// search finds nothing.

#include "app/PlatformStack.h"

namespace {

class CNoHidBus final : public IHidPlatform {
public:
    bool Load() override { return false; }
    bool BeginEnumeration() override { return false; }
    bool GetInterfacePath(std::uint32_t, std::string&) override { return false; }
    void EndEnumeration() override {}
    HidHandle Open(const std::string&, HidOpenMode, int*) override { return kNoHandle; }
    void Close(HidHandle) override {}
    bool GetAttributes(HidHandle, std::uint16_t&, std::uint16_t&) override { return false; }
    bool GetIndexedString(HidHandle, std::uint32_t, void*, std::uint32_t) override { return false; }
    bool WriteReport(HidHandle, const std::uint8_t*, std::uint32_t) override { return false; }
    bool ReadReport(HidHandle, std::uint8_t*, std::uint32_t) override { return false; }
    bool RegisterDeviceNotifications(INotifyTarget*) override { return false; }
    void UnregisterDeviceNotifications() override {}
};

}  // namespace

std::unique_ptr<IHidPlatform> CreateRealBus() {
    return std::make_unique<CNoHidBus>();
}
