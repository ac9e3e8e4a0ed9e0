// The program with its window on Windows: the native dialog of CPindrelApp.

#include <windows.h>

#include "app/ProgramFaces.h"
#include "app/win32/PindrelApp.h"

int RunWindowFace(int&, char**, IHidPlatform& platform, const CFaceRequest& request) {
    CPindrelApp app(GetModuleHandleW(nullptr), platform, SystemClock(), request.configPath);
    if (!request.imageName.empty()) app.SetImageFile(request.imageName, request.image);
    app.SetDevicePort(request.devicePort);
    return app.InitInstance();
}
