// The real bus of this system: the Linux HID layer (hidraw, sysfs, usbfs, uevents).

#include "device/RealBus.h"

#include "device/linux/LinuxHidPlatform.h"

std::unique_ptr<IHidPlatform> CreateRealBus() {
    return std::make_unique<CLinuxHidPlatform>();
}

CDeniedAccessAdvice DeniedAccessAdvice() {
    return {"Mendrix may not open these device nodes (permission denied):",
            "Install the udev rule 70-mendrix.rules shipped with Mendrix (copy it to "
            "/etc/udev/rules.d/, run 'sudo udevadm control --reload-rules && sudo udevadm "
            "trigger', then unplug and plug the tablet), or run Mendrix as a user logged in at "
            "this computer's seat."};
}
