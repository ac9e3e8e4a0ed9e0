#pragma once
// The command line of both faces of the program (window and --cli).

#include <string>

struct AppOptions {
    bool help = false;
    bool version = false;
    bool cli = false;
    bool simulate = false;        // the virtual tablet instead of the real bus
    std::string simulateOptions;  // "key=value,..." for the virtual tablet
    bool trace = false;           // log every report
    std::string traceFile;        // empty: standard error
    bool printConfig = false;
    bool verbose = false;  // the debug channel
};

// False with `error` set for an unknown option or an option given a value it does not take.
[[nodiscard]] bool ParseAppOptions(int argc, const char* const* argv, AppOptions& options,
                                   std::string& error);

// The --help text: usage, options and the exit statuses.
std::string UsageText();
// The --version text: "Mendrix 1.3.2.0".
std::string VersionLine();
