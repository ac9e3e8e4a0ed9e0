#pragma once
// CPlatformStack: the HID platform the program talks through, as the options choose it: the
// real bus or the virtual tablet (--simulate), optionally wrapped by the report trace (--trace).
// It must outlive the engine that uses it.

#include <memory>
#include <string>
#include <vector>

#include "app/AppOptions.h"
#include "app/ProgramFaces.h"
#include "base/Error.h"
#include "device/HidPlatform.h"
#include "device/RealBus.h"
#include "device/trace/TracingHidPlatform.h"
#include "device/virtual/VirtualTabletBus.h"
#include "device/virtual/VirtualTabletPlatform.h"
#include "system/FileGuard.h"

class CPlatformStack {
public:
    // Fails for bad --simulate options (a damaged state file among them) or a trace or state
    // file that cannot or may not be written: a link, a FIFO, a device other than
    // the null device, or one of `guarded` (the image, the configuration, the program, its
    // library).
    [[nodiscard]] CError Build(const AppOptions& options, const std::vector<CGuardedFile>& guarded);
    // After the face has returned (its engine and worker gone): the virtual tablet saves its
    // state file, if it has one, and the trace says whether it is whole (waiting for its last
    // lines until the outputs' last chance ends); standard output and error say how many of the
    // program's lines a stalled reader made them drop. Once only; later calls report nothing.
    // A trace file not yet begun (nothing was sent to a tablet: no display, no tablet, --list, a
    // refused configuration, another program holding the tablet) is left as it was, byte for
    // byte: it may hold the trace of an earlier update the user still needs, or be the one the
    // program holding the tablet is writing.
    COutputsReport Finish();

    IHidPlatform& Platform() { return m_trace ? *m_trace : *m_bus; }
    // The virtual tablets, in port order; none on the real bus.
    const std::vector<CVirtualTabletPlatform*>& VirtualTablets() const { return m_virtual; }

private:
    // The state files of the virtual tablets, by one spelling each (their paths and their
    // temporary files'), for the trace to keep clear of.
    struct CStateFiles {
        std::vector<std::string> paths;
        std::vector<std::string> temporaries;
    };
    // The virtual bus of --simulate=`simulateOptions`; each state file joins `guarded`.
    [[nodiscard]] CError BuildVirtualBus(const std::string& simulateOptions,
                                         std::vector<CGuardedFile>& guarded,
                                         CStateFiles& stateFiles);
    // The trace around the bus, which may write none of `guarded` nor a state file.
    [[nodiscard]] CError BuildTrace(const AppOptions& options,
                                    const std::vector<CGuardedFile>& guarded,
                                    const CStateFiles& stateFiles);

    std::unique_ptr<IHidPlatform> m_bus;
    std::vector<CVirtualTabletPlatform*> m_virtual;
    std::unique_ptr<CTracingHidPlatform> m_trace;  // destroyed before the bus it wraps
    std::string m_tracePath;                       // "" for standard error
    bool m_finished = false;
};
