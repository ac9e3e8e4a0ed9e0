#pragma once
// The two faces of the program, chosen by main: the window (qt/, or a stub in builds without
// Qt) and the headless mode (cli/). Both get the bus chosen by the options.

#include <string>

#include "device/HidPlatform.h"

// Runs the main window until it closes; the exit status.
int RunWindowFace(int& argc, char** argv, IHidPlatform& platform, const std::string& configPath);
// Runs one update without a window; the exit status of its outcome.
int RunCliFace(IHidPlatform& platform, const std::string& configPath);
