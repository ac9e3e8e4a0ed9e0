#include "app/PlatformStack.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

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

CError CPlatformStack::Build(const AppOptions& options, const std::vector<CGuardedFile>& guarded) {
    std::vector<CGuardedFile> traceGuarded = guarded;
    CStateFiles stateFiles;
    if (options.simulate) {
        if (CError error = BuildVirtualBus(options.simulateOptions, traceGuarded, stateFiles);
            error.Failed()) {
            m_virtual.clear();
            return error.Within("bad --simulate options");
        }
    } else {
        m_bus = CreateRealBus();
    }
    if (options.trace) {
        if (CError error = BuildTrace(options, traceGuarded, stateFiles); error.Failed())
            return error.Within("cannot trace to '" + options.traceFile + "'");
    }
    return {};
}

CError CPlatformStack::BuildVirtualBus(const std::string& simulateOptions,
                                       std::vector<CGuardedFile>& guarded,
                                       CStateFiles& stateFiles) {
    std::vector<CVirtualTabletOptions> tablets;
    if (CError error = ParseVirtualBusOptions(simulateOptions, tablets); error.Failed())
        return error;
    // Checked against the files the program needs, not against each other's state files.
    const std::vector<CGuardedFile> needed = guarded;
    for (const CVirtualTabletOptions& tablet : tablets) {
        if (tablet.statePath.empty()) continue;
        const std::string& path = tablet.statePath;
        if (std::string refusal = OutputRefusal(path, needed); !refusal.empty())
            return CError(std::move(refusal)).Within("state file '" + path + "'");
        // Found now, before the tablet is touched, rather than when the state is saved.
        const std::string room = OutputRoomRefusal(path + ".tmp", kTabletStateFileSize);
        if (!room.empty()) {
            return CError("state file '" + path + "' cannot be saved: '" + path + ".tmp': " + room);
        }
        const std::vector<std::string>& paths = stateFiles.paths;
        const auto same = std::find(paths.begin(), paths.end(), SamePathKey(path));
        if (same != paths.end()) {
            return CError("tablets " + std::to_string(same - paths.begin() + 1) + " and " +
                          std::to_string(paths.size() + 1) + " have one state file '" + path +
                          "': give each tablet a file of its own");
        }
        guarded.push_back({path, "the virtual tablet's state file"});
        stateFiles.paths.push_back(SamePathKey(path));
        stateFiles.temporaries.push_back(SamePathKey(path + ".tmp"));
    }
    // Tablet k at port 1-k; one tablet is alone on its bus, at the port it always had.
    std::vector<std::unique_ptr<CVirtualTabletPlatform>> made;
    for (std::size_t k = 0; k < tablets.size(); ++k) {
        auto tablet = CVirtualTabletPlatform::Create(tablets[k], CVirtualTabletBus::PortOf(k));
        if (tablet.Failed()) return tablet.Error();
        m_virtual.push_back(tablet.Value().get());
        made.push_back(std::move(tablet.Value()));
    }
    if (made.size() == 1) {
        m_bus = std::move(made.front());
    } else {
        m_bus = std::make_unique<CVirtualTabletBus>(std::move(made));
    }
    return {};
}

CError CPlatformStack::BuildTrace(const AppOptions& options,
                                  const std::vector<CGuardedFile>& guarded,
                                  const CStateFiles& stateFiles) {
    // A state file not yet there has no identity to compare: its name is compared, and so is
    // its temporary file's, which the save makes new and renames away.
    const std::string traceKey = SamePathKey(options.traceFile);
    const auto among = [&traceKey](const std::vector<std::string>& keys) {
        return std::find(keys.begin(), keys.end(), traceKey) != keys.end();
    };
    if (among(stateFiles.paths)) return CError("it is the virtual tablet's state file");
    if (among(stateFiles.temporaries)) {
        return CError("it is the temporary file the virtual tablet's state is saved through");
    }
    auto trace = CTracingHidPlatform::Create(*m_bus, options.traceFile, guarded);
    if (trace.Failed()) return trace.Error();
    m_trace = std::move(trace.Value());
    m_tracePath = options.traceFile;
    // Several tablets at once: each line says whose it is.
    if (options.all) m_trace->ShowPorts();
    // The trace says which image its frames carry.
    if (!options.imageFile.empty()) m_trace->Comment("image file " + options.imageFile);
    return {};
}

COutputsReport CPlatformStack::Finish() {
    COutputsReport report;
    if (m_finished) return report;
    m_finished = true;
    if (m_trace && !m_tracePath.empty() && m_trace->DiscardUnopened()) {
        report.problems.push_back(
            {"The trace '" + m_tracePath + "' was left as it was: nothing was sent to the tablet.",
             ""});
    }
    for (CVirtualTabletPlatform* tablet : m_virtual) {
        if (const CError error = tablet->SaveState(); error.Failed()) {
            report.stateLost = true;
            report.problems.push_back({error.Text(), tablet->UsbPort()});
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
