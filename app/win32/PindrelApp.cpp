#include "app/win32/PindrelApp.h"

#include <commctrl.h>

#include <cstdio>

#include "app/ExitStatus.h"
#include "app/win32/PindrelDlg.h"

namespace {

// The program is a console program, for --cli. Started from the Start menu or Explorer, the
// system gave it a console window of its own, which would stand empty beside the dialog: let it
// go. A console shared with the terminal the program was started from stays.
void ReleaseOwnConsole() {
    DWORD processes[2] = {};
    if (GetConsoleProcessList(processes, 2) == 1) FreeConsole();
}

}  // namespace

CPindrelApp::CPindrelApp(HINSTANCE instance, IHidPlatform& platform, IClock& clock,
                         std::string configPath)
    : m_instance(instance),
      m_platform(platform),
      m_clock(clock),
      m_configPath(std::move(configPath)) {}

void CPindrelApp::SetImageFile(std::string name, std::shared_ptr<const CFirmwareImage> image) {
    m_imageName = std::move(name);
    m_image = std::move(image);
}

int CPindrelApp::InitInstance() {
    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_WIN95_CLASSES};
    (void)InitCommonControlsEx(&classes);
    CPindrelDlg window(m_instance, m_platform, m_clock, m_configPath);
    if (!m_imageName.empty()) window.Bench().SetImage(m_imageName, m_image);
    window.Bench().SetDevicePort(m_devicePort);
    DWORD error = 0;
    if (!window.Create(error)) {
        // Without a display (a service session, wine without X) no window can be made; the
        // system says ERROR_INVALID_WINDOW_HANDLE then.
        std::fprintf(stderr,
                     "Mendrix: cannot open the window (system error %lu%s).\nRun 'Mendrix --cli' "
                     "to update from this terminal without a window.\n",
                     static_cast<unsigned long>(error),
                     error == ERROR_INVALID_WINDOW_HANDLE ? ": no display" : "");
        return kExitNoDisplay;
    }
    // Without its configuration the window has shown why and closes before doing any work.
    if (!window.ConfigFound()) return kExitConfigMissing;
    ReleaseOwnConsole();
    window.RunModal();
    // Destroying the window object stops a running worker and closes the device.
    if (window.Bench().Interrupted()) return kExitInterrupted;
    return window.Bench().EndedAtUnknownPort() ? kExitNoDevice : kExitSuccess;
}
