// The program with its window on Windows: the native dialog of CPindrelApp.

#include <windows.h>

#include "app/ProgramFaces.h"
#include "app/win32/PindrelApp.h"

int RunWindowFace(int&, char**, IHidPlatform& platform, const std::string& configPath) {
    CPindrelApp app(GetModuleHandleW(nullptr), platform, SystemClock(), configPath);
    return app.InitInstance();
}
