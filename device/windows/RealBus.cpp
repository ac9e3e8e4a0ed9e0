// The real bus of this system: the Windows HID layer (HID class library, SetupAPI).

#include "device/RealBus.h"

#include "device/windows/WinHidPlatform.h"

std::unique_ptr<IHidPlatform> CreateRealBus() {
    return std::make_unique<CWinHidPlatform>();
}

CDeniedAccessAdvice DeniedAccessAdvice() {
    // HID interfaces of a tablet are open to every user; a refusal means that another program
    // holds the interface for itself.
    return {"Windows refused Mendrix access to these HID interfaces (access denied):",
            "Another program holds the tablet: close the tablet's own driver tools, drawing "
            "programs and any other copy of Mendrix, unplug the tablet and plug it in again, then "
            "run Mendrix again."};
}
