#include "tests/soak/SoakRun.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "device/virtual/TabletStateFile.h"
#include "tests/app/ProgramRun.h"

namespace {

// What a command waits for its reply before it sends again or gives up, in seconds.
double TimeoutOf(int command) {
    switch (command) {
        case 1:
            return 0.2;  // READ_BOOT_INFO
        case 5:
            return 0.01;  // RUN_APPLICATION
        default:
            return 5.0;  // ERASE_FLASH, PROGRAM_FLASH, READ_CRC
    }
}

// Search, 20 connect attempts 200 ms apart with the tablet's boot delay, the one-second stops of
// the worker, the wait for RUN_APPLICATION; and one worker pass (100 ms) per transmission.
constexpr double kFixedSeconds = 12.0;
constexpr double kPassSeconds = 0.1;

std::string LastLine(const std::string& text) {
    std::istringstream in(text);
    std::string last;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.rfind("Progress", 0) != 0) last = line;
    }
    return last;
}

int HexByte(const std::string& text, std::size_t at) {
    return at + 2 <= text.size() ? std::stoi(text.substr(at, 2), nullptr, 16) : -1;
}

}  // namespace

double RunBoundSeconds(const std::string& tracePath) {
    std::ifstream in(tracePath);
    double bound = kFixedSeconds;
    for (std::string line; std::getline(in, line);) {
        const std::size_t w = line.find(" W ");
        if (w == std::string::npos || line[0] == '#') continue;
        // Report ID, then the data; every frame starts a report of its own with SOH.
        const std::size_t data = w + 3 + 2;
        if (HexByte(line, data) != 0x01) continue;
        int command = HexByte(line, data + 2);
        if (command == 0x10) command = HexByte(line, data + 4);  // escaped code
        bound += TimeoutOf(command) + kPassSeconds;
    }
    return bound;
}

CSoakRun RunProgram(const std::string& program, const std::string& options,
                    const std::string& statePath, const std::string& tracePath,
                    const std::vector<std::uint8_t>& image, ESoakHazard hazard) {
    CSoakRun result;
    const auto started = std::chrono::steady_clock::now();
    {
        CProgramRun run;
        const std::string simulate =
            "--simulate=" + (options.empty() ? std::string() : options + ",") +
            "state=" + statePath;
        const EOutput output = hazard == ESoakHazard::None ? EOutput::File : EOutput::Pipe;
        if (!run.Start(program, {"--cli", simulate, "--trace=" + tracePath}, {}, {}, output)) {
            return result;
        }
        if (hazard != ESoakHazard::None) {
            std::string line;
            (void)run.ReadLine(line);
            if (hazard == ESoakHazard::ClosedPipe) {
                run.CloseOutput();
                result.outputCut = true;
            } else {
                (void)run.SignalProgram(SIGQUIT);
                while (run.ReadLine(line)) {
                }
            }
        }
        result.exit = run.Wait();
        result.lastStatus = LastLine(run.Out());
        result.errorText = run.Err();
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.boundSeconds = RunBoundSeconds(tracePath);

    CTabletState state;
    std::string error;
    if (ReadTabletStateFile(statePath, state, error) == ETabletStateRead::Loaded) {
        result.stateRead = true;
        result.mode = state.mode;
        result.flashIsImage = state.flash == image;
    }
    return result;
}
