// The window face of a build without Qt: says so and points to the headless mode.

#include <cstdio>

#include "app/ExitStatus.h"
#include "app/ProgramFaces.h"

int RunWindowFace(int&, char**, IHidPlatform&, const CFaceRequest&) {
    std::fputs(
        "Mendrix: this build has no window.\nRun 'Mendrix --cli' to update from this "
        "terminal.\n",
        stderr);
    return kExitNoDisplay;
}
