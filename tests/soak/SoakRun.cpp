#include "tests/soak/SoakRun.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/StatusTexts.h"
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

// Reads the state file at `path`: whether it is whole, the mode it keeps, whether its flash is
// `image`.
void ReadState(const std::string& path, const std::vector<std::uint8_t>& image, bool& read,
               EVirtualTabletMode& mode, bool& flashIsImage) {
    CTabletState state;
    const CResult<ETabletStateRead> found = ReadTabletStateFile(path, state);
    read = !found.Failed() && found.Value() == ETabletStateRead::Loaded;
    if (read) {
        mode = state.mode;
        flashIsImage = state.flash == image;
    }
}

}  // namespace

using Json = nlohmann::ordered_json;

namespace {

// The messages about the whole run rather than one tablet (port ""): an output or the trace
// that lost lines, and a trace left untouched because nothing was sent.
bool IsWholeRunMessage(const Json& message) {
    if (!message.contains("text") || !message["text"].is_string()) return false;
    const std::string text = message["text"].get<std::string>();
    for (const char* output : {"The trace ", "Standard output ", "Standard error "}) {
        if (text.rfind(output, 0) == 0 && text.find(" is incomplete") != std::string::npos) {
            return true;
        }
    }
    return text.rfind("The trace ", 0) == 0 &&
           text.find(" was left as it was: nothing was sent") != std::string::npos;
}

}  // namespace

void ReadBusLines(const std::string& out, CBusRun& run) {
    std::istringstream in(out);
    std::vector<Json> objects;
    for (std::string line; std::getline(in, line);) {
        Json object = Json::parse(line, nullptr, false);
        if (!object.is_object() || !object.contains("type") || !object["type"].is_string()) {
            run.faults.push_back("not a JSON object with a type: " + line);
            continue;
        }
        objects.push_back(std::move(object));
    }
    if (objects.empty()) {
        run.faults.push_back("no JSON line at all");
        return;
    }
    const Json& last = objects.back();
    if (last["type"] == "result" && !last.contains("port") && last.contains("exit") &&
        last["exit"].is_number_integer()) {
        run.resultSeen = true;
        run.resultExit = last["exit"].get<int>();
        objects.pop_back();
    } else {
        run.faults.push_back("the last line is not the overall result: " + last.dump());
    }
    std::uint32_t results = 0;  // tablets whose result came, in port order
    for (const Json& object : objects) {
        const auto second = std::next(object.begin());
        if (object["type"] == "message" && IsWholeRunMessage(object)) continue;
        if (second == object.end() || second.key() != "port" || !second->is_string()) {
            run.faults.push_back("no port after the type: " + object.dump());
            continue;
        }
        const std::string port = second->get<std::string>();
        std::uint32_t k = 0;
        while (k < run.tablets.size() && PortOf(k + 1) != port) ++k;
        if (k == run.tablets.size()) {
            run.faults.push_back("a port no tablet has: " + object.dump());
            continue;
        }
        CTabletEnd& tablet = run.tablets[k];
        if (object["type"] == "message" && object.contains("text") && object["text"].is_string()) {
            tablet.messages += object["text"].get<std::string>() + "\n";
        }
        if (object["type"] != "result") {
            if (results > 0)
                run.faults.push_back("a line after the results began: " + object.dump());
            continue;
        }
        if (k != results) {
            run.faults.push_back("a result out of port order: " + object.dump());
            continue;
        }
        ++results;
        tablet.resultSeen = true;
        if (object.contains("exit") && object["exit"].is_number_integer())
            tablet.exit = object["exit"].get<int>();
        if (object.contains("outcome") && object["outcome"].is_string())
            tablet.outcome = object["outcome"].get<std::string>();
        if (object.contains("text") && object["text"].is_string())
            tablet.text = object["text"].get<std::string>();
    }
    if (results != run.tablets.size()) {
        run.faults.push_back(std::to_string(results) + " tablet results for " +
                             std::to_string(run.tablets.size()) + " tablets");
    }
}

// Does to a started run what `hazard` says, reading its output to the end where it reads at all;
// true when the output was cut (the pipe closed after the first line).
bool MeetHazard(CProgramRun& run, ESoakHazard hazard, std::uint32_t stallMs) {
    std::string line;
    switch (hazard) {
        case ESoakHazard::StalledReader: {
            // Nobody reads until the stall is over, or the program has ended: then what it had
            // not written by its end is lost, as with a reader that went away.
            const bool endedFirst =
                run.EndsBy(std::chrono::steady_clock::now() + std::chrono::milliseconds(stallMs));
            run.ReadToEnd();
            return endedFirst;
        }
        case ESoakHazard::None:
        case ESoakHazard::UnwritableStateFolder:
            return false;
        case ESoakHazard::QuitWhileBurning: {
            // The signal once the first tablet is being written; every line read to the end.
            bool sent = false;
            while (run.ReadLine(line)) {
                if (!sent && line.find(kTextBurning) != std::string::npos) {
                    sent = run.SignalProgram(SIGQUIT);
                }
            }
            return false;
        }
        case ESoakHazard::ClosedPipe:
            (void)run.ReadLine(line);
            run.CloseOutput();
            return true;
        case ESoakHazard::EarlyQuit:
            (void)run.ReadLine(line);
            (void)run.SignalProgram(SIGQUIT);
            while (run.ReadLine(line)) {
            }
            return false;
    }
    return false;
}

EOutput OutputFor(ESoakHazard hazard) {
    switch (hazard) {
        case ESoakHazard::None:
        case ESoakHazard::UnwritableStateFolder:
            return EOutput::File;
        case ESoakHazard::StalledReader:
            return EOutput::FullPipes;
        default:
            return EOutput::Pipe;
    }
}

std::string PortOf(std::uint32_t k) {
    return "1-" + std::to_string(k);
}

double RunBoundSeconds(const std::string& tracePath, ESoakHazard hazard) {
    std::ifstream in(tracePath);
    double bound = kFixedSeconds;
    // The trace's and then the result's last chance (system/StandardOutputs.h).
    if (hazard == ESoakHazard::StalledReader) bound += 3.0 + 1.0;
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

// The state path the program is given: the tablet's own, or with UnwritableStateFolder one in a
// "folder" that is a regular file (made here, removed by ~CStateBlocker), where no file can be
// made whoever runs the soak.
class CStateBlocker {
public:
    CStateBlocker(const std::string& statePath, ESoakHazard hazard) : m_given(statePath) {
        if (hazard != ESoakHazard::UnwritableStateFolder) return;
        m_blocker = statePath + ".blocker";
        std::ofstream(m_blocker) << "not a folder\n";
        m_given = m_blocker + "/tablet.state";
    }
    ~CStateBlocker() {
        if (!m_blocker.empty()) std::remove(m_blocker.c_str());
    }
    CStateBlocker(const CStateBlocker&) = delete;
    CStateBlocker& operator=(const CStateBlocker&) = delete;
    const std::string& Given() const { return m_given; }

private:
    std::string m_given;
    std::string m_blocker;
};

CSoakRun RunProgram(const std::string& program, const std::string& options,
                    const std::string& statePath, const std::string& tracePath,
                    const std::vector<std::uint8_t>& image, ESoakHazard hazard,
                    std::uint32_t stallMs, const std::string& imageFile) {
    CSoakRun result;
    const auto started = std::chrono::steady_clock::now();
    {
        CProgramRun run;
        const CStateBlocker state(statePath, hazard);
        const std::string simulate =
            "--simulate=" + (options.empty() ? std::string() : options + ",") +
            "state=" + state.Given();
        const EOutput output = OutputFor(hazard);
        std::vector<std::string> args = {"--cli", simulate, "--trace=" + tracePath};
        if (!imageFile.empty()) args.insert(args.end(), {"--image", imageFile});
        if (!run.Start(program, args, {}, {}, output)) return result;
        result.outputCut = MeetHazard(run, hazard, stallMs);
        result.exit = run.Wait();
        result.lastStatus = LastLine(run.Out());
        result.errorText = run.Err();
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.boundSeconds = RunBoundSeconds(tracePath, hazard);

    ReadState(statePath, image, result.stateRead, result.mode, result.flashIsImage);
    return result;
}

CBusRun RunAll(const std::string& program, const std::string& options, std::uint32_t count,
               const std::string& statePath, const std::string& tracePath,
               const std::vector<std::uint8_t>& image, ESoakHazard hazard, std::uint32_t stallMs) {
    CBusRun result;
    result.tablets.resize(count);
    const auto started = std::chrono::steady_clock::now();
    std::string out;
    {
        CProgramRun run;
        const CStateBlocker state(statePath, hazard);
        const std::string simulate = "--simulate=" + options + ",state=" + state.Given();
        const EOutput output = OutputFor(hazard);
        if (!run.Start(program, {"--cli", "--all", "--json", simulate, "--trace=" + tracePath}, {},
                       {}, output)) {
            return result;
        }
        result.outputCut = MeetHazard(run, hazard, stallMs);
        result.exit = run.Wait();
        out = run.Out();
        result.errorText = run.Err();
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.boundSeconds = RunBoundSeconds(tracePath, hazard);
    // A program ended by a signal, or one whose reader went away, leaves no whole output; one
    // refused at the start (exit 2) has said why on standard error and written no line.
    if (result.exit >= 0 && result.exit != 124 && result.exit != 2 && !result.outputCut)
        ReadBusLines(out, result);
    for (std::uint32_t k = 1; k <= count; ++k) {
        CTabletEnd& tablet = result.tablets[k - 1];
        ReadState(statePath + "." + std::to_string(k), image, tablet.stateRead, tablet.mode,
                  tablet.flashIsImage);
    }
    return result;
}
