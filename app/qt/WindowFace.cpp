// The program with its window: checks for a display, then runs CPindrelApp.

#include <xcb/xcb.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/ExitStatus.h"
#include "app/ProgramFaces.h"
#include "app/qt/PindrelApp.h"

namespace {

const char* Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (Variable(name) != nullptr) return true;
    }
    return false;
}

// Whether Qt will open the window on the X server named by DISPLAY: no other platform chosen,
// and no Wayland session it would prefer.
bool UsesX() {
    const char* platform = Variable("QT_QPA_PLATFORM");
    if (platform != nullptr) return std::string(platform).rfind("xcb", 0) == 0;
    return Variable("WAYLAND_DISPLAY") == nullptr && Variable("DISPLAY") != nullptr;
}

// Qt ends the process (abort) when its X server does not answer; asked first, it cannot.
bool XServerAnswers() {
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

int NoDisplay(const std::string& why) {
    std::fprintf(stderr,
                 "Mendrix: no display to open the window on (%s).\nRun 'Mendrix --cli' to update "
                 "from this terminal without a window.\n",
                 why.c_str());
    return kExitNoDisplay;
}

}  // namespace

int RunWindowFace(int& argc, char** argv, IHidPlatform& platform, const CFaceRequest& request) {
    if (!HasDisplay()) return NoDisplay("DISPLAY and WAYLAND_DISPLAY are not set");
    if (UsesX() && !XServerAnswers()) {
        const char* display = Variable("DISPLAY");
        return NoDisplay("the X server of DISPLAY=" + std::string(display ? display : "") +
                         " does not answer");
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mendrix"));
    CPindrelApp app(platform, SystemClock(), request.configPath);
    if (!request.imageName.empty()) app.SetImageFile(request.imageName, request.image);
    app.SetDevicePort(request.devicePort);
    return app.InitInstance();
}
