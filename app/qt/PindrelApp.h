#pragma once
// CPindrelApp: the window face of the program. Creates the main window, runs it modally and
// destroys it; the program ends when the window closes.

#include <memory>
#include <string>

#include "base/Clock.h"
#include "device/HidPlatform.h"
#include "image/FirmwareImage.h"

class CPindrelApp {
public:
    CPindrelApp(IHidPlatform& platform, IClock& clock, std::string configPath);

    // The whole life of the main window; the program's exit status (0, or the status of a
    // missing configuration).
    int InitInstance();
    // The window updates with this image file of the user's instead of the built-in image.
    void SetImageFile(std::string name, std::shared_ptr<const CFirmwareImage> image);
    // --device: the window updates only the tablet at this USB port.
    void SetDevicePort(std::string usbPort) { m_devicePort = std::move(usbPort); }

private:
    IHidPlatform& m_platform;
    IClock& m_clock;
    std::string m_configPath;
    std::string m_imageName;
    std::shared_ptr<const CFirmwareImage> m_image;
    std::string m_devicePort;
};
