#pragma once
// The command line of both faces of the program (window and --cli).

#include <string>

#include "base/Error.h"

struct AppOptions {
    bool help = false;
    bool version = false;
    bool cli = false;
    bool list = false;            // list the attached tablets and exit
    bool verify = false;          // compare the tablet's firmware with the image; headless
    bool json = false;            // headless output as JSON lines
    std::string imageFile;        // an Intel HEX file of the user's; empty: the built-in image
    std::string devicePort;       // --device PORT: the tablet at this USB port; empty: the first
    bool all = false;             // --all: every attached tablet at once; headless
    bool simulate = false;        // the virtual tablet instead of the real bus
    std::string simulateOptions;  // "key=value,..." for the virtual tablet
    bool trace = false;           // log every report
    std::string traceFile;        // empty: standard error
    bool printConfig = false;
    bool verbose = false;  // the debug channel

    // Runs without a window: --cli, --verify and --list.
    bool Headless() const { return cli || verify || list; }
};

// Fails for an unknown option, an option given a value it does not take, a missing value, or
// options that do not go together.
[[nodiscard]] CError ParseAppOptions(int argc, const char* const* argv, AppOptions& options);

// The --version text: "Mendrix 1.3.2.0".
std::string VersionLine();
