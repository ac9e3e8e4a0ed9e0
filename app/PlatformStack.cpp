#include "app/PlatformStack.h"

#include <algorithm>

#include "app/StatusTexts.h"
#include "device/virtual/VirtualTabletOptions.h"
#include "system/StandardOutputs.h"

bool CPlatformStack::Build(const AppOptions& options, const std::vector<CGuardedFile>& guarded,
                           std::string& error) {
    std::vector<CGuardedFile> traceGuarded = guarded;
    std::vector<std::string> statePaths;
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
            traceGuarded.push_back({tablet.statePath, "the virtual tablet's state file"});
            statePaths.push_back(tablet.statePath);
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
        // A state file not yet there has no identity to compare: its name is compared.
        if (std::find(statePaths.begin(), statePaths.end(), options.traceFile) !=
            statePaths.end()) {
            error = "cannot trace to '" + options.traceFile +
                    "': it is the virtual tablet's state file";
            return false;
        }
        m_trace = CTracingHidPlatform::Create(*m_bus, options.traceFile, error, traceGuarded);
        if (!m_trace) {
            error = "cannot trace to '" + options.traceFile + "': " + error;
            return false;
        }
        m_tracePath = options.traceFile;
        // The trace says which image its frames carry.
        if (!options.imageFile.empty()) m_trace->Comment("image file " + options.imageFile);
    }
    return true;
}

COutputsReport CPlatformStack::Finish() {
    COutputsReport report;
    if (m_finished) return report;
    m_finished = true;
    std::string error;
    for (CVirtualTabletPlatform* tablet : m_virtual) {
        if (!tablet->SaveState(error)) {
            report.stateLost = true;
            report.problems.push_back(error);
        }
    }
    const std::string traceName =
        m_tracePath.empty() ? std::string("on standard error") : "'" + m_tracePath + "'";
    // The trace's lines are counted once they are out, or once the last chance has run out.
    if (m_trace) (void)m_trace->WaitWritten(OutputsLastChanceEnds());
    const std::string traceFailure = m_trace ? m_trace->Failure() : std::string();
    if (!traceFailure.empty()) {
        report.problems.push_back("The trace " + traceName + " is incomplete (" + traceFailure +
                                  "); the update went on without those lines.");
    }
    // Dropped for newer lines, or still waiting when the last chance ran out: the trace has no
    // more lines to come, and the program ends once its result is out.
    if (const std::uint64_t unwritten = m_trace ? m_trace->Unwritten() : 0; unwritten > 0) {
        report.problems.push_back(UnreadLinesText("The trace " + traceName, unwritten));
    }
    // The program's own lines that a stalled reader did not take.
    if (const std::uint64_t dropped = StandardLinesDropped(EStandardStream::Output); dropped > 0) {
        report.problems.push_back(UnreadLinesText("Standard output", dropped));
    }
    if (const std::uint64_t dropped = StandardLinesDropped(EStandardStream::Error); dropped > 0) {
        report.problems.push_back(UnreadLinesText("Standard error", dropped));
    }
    return report;
}
