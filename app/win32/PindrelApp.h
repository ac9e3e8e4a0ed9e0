#pragma once
// CPindrelApp: the window face of the program on Windows. Prepares the common controls, creates
// the main window, runs it modally and destroys it; the program ends when the window closes.

#include <windows.h>

#include <memory>
#include <string>

#include "base/Clock.h"
#include "device/HidPlatform.h"
#include "image/FirmwareImage.h"

class CPindrelApp {
public:
    CPindrelApp(HINSTANCE instance, IHidPlatform& platform, IClock& clock, std::string configPath);

    // The whole life of the main window; the program's exit status: 0, the status of a missing
    // configuration, or the no-display status when the window cannot be created.
    int InitInstance();
    // The window updates with this image file of the user's instead of the built-in image.
    void SetImageFile(std::string name, std::shared_ptr<const CFirmwareImage> image);
    // --device: the window updates only the tablet at this USB port.
    void SetDevicePort(std::string usbPort) { m_devicePort = std::move(usbPort); }

private:
    HINSTANCE m_instance;
    IHidPlatform& m_platform;
    IClock& m_clock;
    std::string m_configPath;
    std::string m_imageName;
    std::shared_ptr<const CFirmwareImage> m_image;
    std::string m_devicePort;
};
