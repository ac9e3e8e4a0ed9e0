#include "app/PlatformStack.h"

#include "device/virtual/VirtualTabletOptions.h"

bool CPlatformStack::Build(const AppOptions& options, std::string& error) {
    if (options.simulate) {
        CVirtualTabletOptions tablet;
        if (!ParseVirtualTabletOptions(options.simulateOptions, tablet, error)) {
            error = "bad --simulate options: " + error;
            return false;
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
        m_trace = CTracingHidPlatform::Create(*m_bus, options.traceFile, error);
        if (!m_trace) {
            error = "cannot trace to '" + options.traceFile + "': " + error;
            return false;
        }
        // The trace says which image its frames carry.
        if (!options.imageFile.empty()) m_trace->Comment("image file " + options.imageFile);
    }
    return true;
}

bool CPlatformStack::Finish(std::string& error) {
    error.clear();
    return m_virtual == nullptr || m_virtual->SaveState(error);
}
