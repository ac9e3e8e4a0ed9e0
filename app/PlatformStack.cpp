#include "app/PlatformStack.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/ExitStatus.h"
#include "app/StatusTexts.h"
#include "device/virtual/TabletStateFile.h"
#include "device/virtual/VirtualTabletOptions.h"
#include "system/StandardOutputs.h"

namespace {

// One spelling for every path of one file, whether it exists yet or not ("./S" and "S").
std::string SamePathKey(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return path;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
    return (error ? absolute : canonical).lexically_normal().string();
}

}  // namespace

bool CPlatformStack::Build(const AppOptions& options, const std::vector<CGuardedFile>& guarded,
                           std::string& error) {
    std::vector<CGuardedFile> traceGuarded = guarded;
    std::vector<std::string> statePaths;        // by SamePathKey
    std::vector<std::string> stateTemporaries;  // their .tmp files, the same
    if (options.simulate) {
        std::vector<CVirtualTabletOptions> tablets;
        if (!ParseVirtualBusOptions(options.simulateOptions, tablets, error)) {
            error = "bad --simulate options: " + error;
            return false;
        }
        for (const CVirtualTabletOptions& tablet : tablets) {
            if (tablet.statePath.empty()) continue;
            const std::string refusal = OutputRefusal(tablet.statePath, guarded);
            if (!refusal.empty()) {
                error = "bad --simulate options: state file '" + tablet.statePath + "': " + refusal;
                return false;
            }
            // Found now, before the tablet is touched, rather than when the state is saved.
            const std::string room =
                OutputRoomRefusal(tablet.statePath + ".tmp", kTabletStateFileSize);
            if (!room.empty()) {
                error = "bad --simulate options: state file '" + tablet.statePath +
                        "' cannot be saved: '" + tablet.statePath + ".tmp': " + room;
                return false;
            }
            const auto same =
                std::find(statePaths.begin(), statePaths.end(), SamePathKey(tablet.statePath));
            if (same != statePaths.end()) {
                error = "bad --simulate options: tablets " +
                        std::to_string(same - statePaths.begin() + 1) + " and " +
                        std::to_string(statePaths.size() + 1) + " have one state file '" +
                        tablet.statePath + "': give each tablet a file of its own";
                return false;
            }
            traceGuarded.push_back({tablet.statePath, "the virtual tablet's state file"});
            statePaths.push_back(SamePathKey(tablet.statePath));
            stateTemporaries.push_back(SamePathKey(tablet.statePath + ".tmp"));
        }
        // Tablet k at port 1-k; one tablet is alone on its bus, at the port it always had.
        std::vector<std::unique_ptr<CVirtualTabletPlatform>> made;
        for (std::size_t k = 0; k < tablets.size(); ++k) {
            auto tablet =
                CVirtualTabletPlatform::Create(tablets[k], error, CVirtualTabletBus::PortOf(k));
            if (!tablet) {
                m_virtual.clear();
                error = "bad --simulate options: " + error;
                return false;
            }
            m_virtual.push_back(tablet.get());
            made.push_back(std::move(tablet));
        }
        if (made.size() == 1) {
            m_bus = std::move(made.front());
        } else {
            m_bus = std::make_unique<CVirtualTabletBus>(std::move(made));
        }
    } else {
        m_bus = CreateRealBus();
    }
    if (options.trace) {
        // A state file not yet there has no identity to compare: its name is compared, and so
        // is its temporary file's, which the save makes new and renames away.
        const std::string traceKey = SamePathKey(options.traceFile);
        if (std::find(statePaths.begin(), statePaths.end(), traceKey) != statePaths.end()) {
            error = "cannot trace to '" + options.traceFile +
                    "': it is the virtual tablet's state file";
            return false;
        }
        if (std::find(stateTemporaries.begin(), stateTemporaries.end(), traceKey) !=
            stateTemporaries.end()) {
            error = "cannot trace to '" + options.traceFile +
                    "': it is the temporary file the virtual tablet's state is saved through";
            return false;
        }
        m_trace = CTracingHidPlatform::Create(*m_bus, options.traceFile, error, traceGuarded);
        if (!m_trace) {
            error = "cannot trace to '" + options.traceFile + "': " + error;
            return false;
        }
        m_tracePath = options.traceFile;
        // Several tablets at once: each line says whose it is.
        if (options.all) m_trace->ShowPorts();
        // The trace says which image its frames carry.
        if (!options.imageFile.empty()) m_trace->Comment("image file " + options.imageFile);
    }
    return true;
}

COutputsReport CPlatformStack::Finish(int status) {
    COutputsReport report;
    if (m_finished) return report;
    m_finished = true;
    if (m_trace && !m_tracePath.empty()) {
        if (status != kExitTabletHeld) {
            m_trace->BeginWriting();
        } else if (m_trace->DiscardUnopened()) {
            report.problems.push_back({"The trace '" + m_tracePath +
                                           "' was left as it was: nothing was sent to the tablet.",
                                       ""});
        }
    }
    std::string error;
    for (CVirtualTabletPlatform* tablet : m_virtual) {
        if (!tablet->SaveState(error)) {
            report.stateLost = true;
            report.problems.push_back({error, tablet->UsbPort()});
        }
    }
    const std::string traceName =
        m_tracePath.empty() ? std::string("on standard error") : "'" + m_tracePath + "'";
    // The trace's lines are counted once they are out, or once the last chance has run out.
    if (m_trace) (void)m_trace->WaitWritten(OutputsLastChanceEnds());
    const std::string traceFailure = m_trace ? m_trace->Failure() : std::string();
    if (!traceFailure.empty()) {
        report.problems.push_back({"The trace " + traceName + " is incomplete (" + traceFailure +
                                       "); the update went on without those lines.",
                                   ""});
    }
    // Dropped for newer lines, or still waiting when the last chance ran out: the trace has no
    // more lines to come, and the program ends once its result is out.
    if (const std::uint64_t unwritten = m_trace ? m_trace->Unwritten() : 0; unwritten > 0) {
        report.problems.push_back({UnreadLinesText("The trace " + traceName, unwritten), ""});
    }
    // The program's own lines that a stalled reader did not take.
    if (const std::uint64_t dropped = StandardLinesDropped(EStandardStream::Output); dropped > 0) {
        report.problems.push_back({UnreadLinesText("Standard output", dropped), ""});
    }
    if (const std::uint64_t dropped = StandardLinesDropped(EStandardStream::Error); dropped > 0) {
        report.problems.push_back({UnreadLinesText("Standard error", dropped), ""});
    }
    return report;
}
