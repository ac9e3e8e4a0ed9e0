#pragma once
// CPindrelApp: the window face of the program. Creates the main window, runs it modally and
// destroys it; the program ends when the window closes.

#include <string>

#include "device/HidPlatform.h"
#include "protocol/Clock.h"

class CPindrelApp {
public:
    CPindrelApp(IHidPlatform& platform, IClock& clock, std::string configPath);

    // The whole life of the main window; the program's exit status (0, or the status of a
    // missing configuration).
    int InitInstance();

private:
    IHidPlatform& m_platform;
    IClock& m_clock;
    std::string m_configPath;
};
