#pragma once
// The faces of the program, chosen by main: the window (qt/ on Linux, win32/ on Windows, or a
// stub in builds without either), the headless update or verification (cli/) and the list of
// attached tablets (cli/). Each gets the bus chosen by the options.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/HidPlatform.h"
#include "image/FirmwareImage.h"

// One output that is lost or incomplete: a sentence, and the USB port of the tablet it concerns
// ("" for the whole run: the trace, standard output and error).
struct COutputProblem {
    std::string text;
    std::string port;
};

// What became of the program's own outputs (the state file, the trace) once the update is over.
struct COutputsReport {
    bool stateLost = false;  // a state file could not be saved (said among the problems)
    std::vector<COutputProblem> problems;
};

// What the command line asks of a face, beyond the bus.
struct CFaceRequest {
    std::string configPath;  // configRepairer.ini
    std::string imageName;   // --image FILE; empty: the built-in image
    // The file's image, read and found whole before any face starts; null: the built-in image.
    std::shared_ptr<const CFirmwareImage> image;
    bool verify = false;     // --verify
    bool json = false;       // --json
    std::string devicePort;  // --device PORT: the tablet at this USB port; "" the first
    bool all = false;        // --all: every tablet attached, at once
    // Closes the program's own outputs once the face's engine is gone (a trace file not yet
    // begun, because nothing was sent to a tablet, is left as it was); a headless face reports
    // the problems before its result. Unset: nothing to close.
    std::function<COutputsReport()> finishOutputs;
};

// Runs the main window until it closes; the exit status.
int RunWindowFace(int& argc, char** argv, IHidPlatform& platform, const CFaceRequest& request);
// Runs one update (or verification) without a window; the exit status of its outcome.
int RunCliFace(IHidPlatform& platform, const CFaceRequest& request);
// Lists the attached tablets of the configured model; 0 when there is one at least.
int RunListFace(IHidPlatform& platform, const CFaceRequest& request);
