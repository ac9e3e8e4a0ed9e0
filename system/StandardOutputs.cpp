#include "system/StandardOutputs.h"

#include <array>
#include <atomic>
#include <mutex>
#include <string>

#include "base/DebugOutput.h"

namespace {

// Made once and never destroyed (see the header); reachable from here to the end.
std::array<std::atomic<CLineWriter*>, 2> g_writers{};
std::mutex g_making;

std::size_t IndexOf(EStandardStream stream) {
    return stream == EStandardStream::Output ? 0 : 1;
}

// The debug channel hands a line over in pieces, all under its own lock: they are put together
// here and leave as one text.
std::string g_debugLine;

void DebugToStandardError(void*, const char* bytes, std::size_t length) {
    g_debugLine.append(bytes, length);
    if (g_debugLine.empty() || g_debugLine.back() != '\n') return;
    StandardErrorLines().Write(std::move(g_debugLine));
    g_debugLine.clear();
}

}  // namespace

CLineWriter& StandardLines(EStandardStream stream) {
    std::atomic<CLineWriter*>& slot = g_writers[IndexOf(stream)];
    if (CLineWriter* made = slot.load(std::memory_order_acquire)) return *made;
    const std::lock_guard lock(g_making);
    if (slot.load(std::memory_order_relaxed) == nullptr) {
        slot.store(new CLineWriter(StandardStreamSink(stream)), std::memory_order_release);
    }
    return *slot.load(std::memory_order_relaxed);
}

std::uint64_t StandardLinesDropped(EStandardStream stream) {
    const CLineWriter* made = g_writers[IndexOf(stream)].load(std::memory_order_acquire);
    return made == nullptr ? 0 : made->Dropped(ELineSource::Program);
}

std::chrono::steady_clock::time_point OutputsLastChanceEnds() {
    static const auto ends = std::chrono::steady_clock::now() + kOutputLastChance;
    return ends;
}

bool WaitStandardLinesWritten(std::chrono::steady_clock::time_point deadline) {
    bool written = true;
    for (std::atomic<CLineWriter*>& slot : g_writers) {
        if (CLineWriter* made = slot.load(std::memory_order_acquire)) {
            written = made->WaitWritten(deadline) && written;
        }
    }
    return written;
}

void SendDebugOutputToStandardLines() {
    SetDebugOutputSink(&DebugToStandardError, nullptr);
}
