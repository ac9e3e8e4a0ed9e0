#include "app/qt/PindrelApp.h"

#include <memory>

#include "app/ExitStatus.h"
#include "app/qt/PindrelDlg.h"

CPindrelApp::CPindrelApp(IHidPlatform& platform, IClock& clock, std::string configPath)
    : m_platform(platform), m_clock(clock), m_configPath(std::move(configPath)) {}

void CPindrelApp::SetImageFile(std::string name, std::shared_ptr<const CFirmwareImage> image) {
    m_imageName = std::move(name);
    m_image = std::move(image);
}

int CPindrelApp::InitInstance() {
    const auto window = std::make_unique<CPindrelDlg>(m_platform, m_clock, m_configPath);
    if (!m_imageName.empty()) window->Bench().SetImage(m_imageName, m_image);
    window->Bench().SetDevicePort(m_devicePort);
    // Without its configuration the window has shown why and closes before doing any work.
    if (!window->Initialise()) return kExitConfigMissing;
    window->exec();
    // Destroying the window stops a running worker and closes the device.
    if (window->Bench().Interrupted()) return kExitInterrupted;
    return window->Bench().EndedAtUnknownPort() ? kExitNoDevice : kExitSuccess;
}
