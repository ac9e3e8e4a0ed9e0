#pragma once
// The HID layer of the system the program was built for (device/linux or device/windows).

#include <memory>

#include "device/HidPlatform.h"

std::unique_ptr<IHidPlatform> CreateRealBus();

// What to tell the user when the search could not open interfaces for lack of access: the line
// above the list of their paths, and what to do about it on this system.
struct CDeniedAccessAdvice {
    const char* heading;
    const char* remedy;
};
CDeniedAccessAdvice DeniedAccessAdvice();
