// The real bus of this system: the Linux HID layer (hidraw, sysfs, usbfs, uevents).

#include "device/RealBus.h"

#include "device/linux/LinuxHidPlatform.h"

std::unique_ptr<IHidPlatform> CreateRealBus() {
    return std::make_unique<CLinuxHidPlatform>();
}
