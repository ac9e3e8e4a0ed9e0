#pragma once
// CPlatformStack: the HID platform the program talks through, as the options choose it: the
// real bus or the virtual tablet (--simulate), optionally wrapped by the report trace (--trace).
// It must outlive the engine that uses it.

#include <memory>
#include <string>

#include "app/AppOptions.h"
#include "device/HidPlatform.h"
#include "device/RealBus.h"
#include "device/trace/TracingHidPlatform.h"
#include "device/virtual/VirtualTabletPlatform.h"

class CPlatformStack {
public:
    // False with `error` set for bad --simulate options (a damaged state file among them) or a
    // trace file that cannot be written.
    [[nodiscard]] bool Build(const AppOptions& options, std::string& error);
    // After the face has returned (its engine and worker gone): the virtual tablet saves its
    // state file, if it has one. False with `error` when that fails.
    [[nodiscard]] bool Finish(std::string& error);

    IHidPlatform& Platform() { return m_trace ? *m_trace : *m_bus; }
    // The virtual tablet, or nullptr on the real bus.
    CVirtualTabletPlatform* VirtualTablet() { return m_virtual; }

private:
    std::unique_ptr<IHidPlatform> m_bus;
    CVirtualTabletPlatform* m_virtual = nullptr;
    std::unique_ptr<CTracingHidPlatform> m_trace;  // destroyed before the bus it wraps
};
