// The program with its window: checks for a display, then runs CPindrelApp.

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/ExitStatus.h"
#include "app/ProgramFaces.h"
#include "app/qt/PindrelApp.h"

namespace {

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

}  // namespace

int RunWindowFace(int& argc, char** argv, IHidPlatform& platform, const CFaceRequest& request) {
    if (!HasDisplay()) {
        std::fputs(
            "Mendrix: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not "
            "set).\nRun 'Mendrix --cli' to update from this terminal without a window.\n",
            stderr);
        return kExitNoDisplay;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mendrix"));
    CPindrelApp app(platform, SystemClock(), request.configPath);
    if (!request.imageName.empty()) app.SetImageFile(request.imageName, request.imageLines);
    return app.InitInstance();
}
