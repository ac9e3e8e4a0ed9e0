#pragma once
// The HID layer of the system the program was built for (device/linux or device/windows).

#include <memory>

#include "device/HidPlatform.h"

std::unique_ptr<IHidPlatform> CreateRealBus();
