#pragma once
// One run of the built program against the virtual tablet, as the soak makes it: headless, with
// a state file and a report trace, bounded by a hard time limit; and what it left behind.

#include <cstdint>
#include <string>
#include <vector>

#include "device/virtual/VirtualTabletMode.h"
#include "tests/soak/FaultPlan.h"

struct CSoakRun {
    int exit = -1;              // -1: killed by a signal (a crash)
    double seconds = 0.0;       // wall time of the run
    std::string lastStatus;     // the last status line on standard output
    bool outputCut = false;     // the reader of standard output went away: no last status
    std::string errorText;      // standard error
    double boundSeconds = 0.0;  // the longest the run may take for the commands it sent
    bool stateRead = false;     // the state file was there and whole afterwards
    EVirtualTabletMode mode = EVirtualTabletMode::Off;  // where the tablet was left
    bool flashIsImage = false;  // the tablet's program flash equals the firmware image
};

// Runs `program --cli --simulate=<options>,state=<statePath> --trace=<tracePath>` with `hazard`
// around it (ESoakHazard::StalledReader: nobody reads for `stallMs`) and reads the state file
// back. `image` is the program flash the firmware image must leave (5 MiB); `imageFile`, when
// given, is the Intel HEX file the program writes (--image) instead of its built-in image.
CSoakRun RunProgram(const std::string& program, const std::string& options,
                    const std::string& statePath, const std::string& tracePath,
                    const std::vector<std::uint8_t>& image, ESoakHazard hazard = ESoakHazard::None,
                    std::uint32_t stallMs = 0, const std::string& imageFile = {});

// The longest a run may take, in seconds, for the frames it wrote (from its trace): every
// transmission waits at most its command's time-out, plus the search, connect and stop waits,
// and for `hazard` ESoakHazard::StalledReader the last chance of the lines nobody read.
double RunBoundSeconds(const std::string& tracePath, ESoakHazard hazard = ESoakHazard::None);

// What one tablet of a run of several said and was left with.
struct CTabletEnd {
    bool resultSeen = false;  // its result line ({"type":"result","port":...}) was there
    int exit = -1;            // from its result line
    std::string outcome;      // from its result line
    std::string text;         // its final status text, from its result line
    std::string messages;     // the texts of its message lines, one per line
    bool stateRead = false;   // its state file was there and whole afterwards
    EVirtualTabletMode mode = EVirtualTabletMode::Off;
    bool flashIsImage = false;  // its program flash equals the firmware image
};

// A run of `--cli --all --json` over several virtual tablets.
struct CBusRun {
    int exit = -1;  // of the program; -1: killed by a signal
    double seconds = 0.0;
    double boundSeconds = 0.0;  // the frames of every tablet together, as RunBoundSeconds counts
    bool outputCut = false;
    std::string errorText;
    std::vector<std::string> faults;  // what the lines broke: not JSON, no port, out of order...
    bool resultSeen = false;          // the overall result ended the output
    int resultExit = -1;              // its exit
    std::vector<CTabletEnd> tablets;  // tablet k (port 1-k) at [k - 1]
};

// Runs `program --cli --all --json --simulate=<options>,state=<statePath> --trace=<tracePath>`
// over `count` tablets (tablet k keeps its state in statePath.k) with `hazard` around it.
CBusRun RunAll(const std::string& program, const std::string& options, std::uint32_t count,
               const std::string& statePath, const std::string& tracePath,
               const std::vector<std::uint8_t>& image, ESoakHazard hazard = ESoakHazard::None,
               std::uint32_t stallMs = 0);

// Reads the JSON lines `out` of a run of several tablets into the results of `run`, whose
// `tablets` are sized already: every object but the last names its tablet by "port" right after
// "type"; each tablet's result comes once, the results in port order after every other line, and
// the overall result, without a port, last. What breaks this goes to `run.faults`.
void ReadBusLines(const std::string& out, CBusRun& run);

// The port of tablet k (from 1) on the virtual bus.
std::string PortOf(std::uint32_t k);
