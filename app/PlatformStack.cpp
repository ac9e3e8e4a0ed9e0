#include "app/PlatformStack.h"

#include "device/virtual/VirtualTabletOptions.h"

bool CPlatformStack::Build(const AppOptions& options, const std::vector<CGuardedFile>& guarded,
                           std::string& error) {
    std::vector<CGuardedFile> traceGuarded = guarded;
    std::string statePath;
    if (options.simulate) {
        CVirtualTabletOptions tablet;
        if (!ParseVirtualTabletOptions(options.simulateOptions, tablet, error)) {
            error = "bad --simulate options: " + error;
            return false;
        }
        if (!tablet.statePath.empty()) {
            const std::string refusal = OutputRefusal(tablet.statePath, guarded);
            if (!refusal.empty()) {
                error = "bad --simulate options: state file '" + tablet.statePath + "': " + refusal;
                return false;
            }
            traceGuarded.push_back({tablet.statePath, "the virtual tablet's state file"});
            statePath = tablet.statePath;
        }
        auto bus = CVirtualTabletPlatform::Create(tablet, error);
        if (!bus) {
            error = "bad --simulate options: " + error;
            return false;
        }
        m_virtual = bus.get();
        m_bus = std::move(bus);
    } else {
        m_bus = CreateRealBus();
    }
    if (options.trace) {
        // A state file not yet there has no identity to compare: its name is compared.
        if (!statePath.empty() && options.traceFile == statePath) {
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
    if (m_virtual != nullptr && !m_virtual->SaveState(error)) {
        report.stateLost = true;
        report.problems.push_back(error);
    }
    const std::string traceFailure = m_trace ? m_trace->Failure() : std::string();
    if (!traceFailure.empty()) {
        const std::string name =
            m_tracePath.empty() ? std::string("on standard error") : "'" + m_tracePath + "'";
        report.problems.push_back("The trace " + name + " is incomplete (" + traceFailure +
                                  "); the update went on without those lines.");
    }
    return report;
}
