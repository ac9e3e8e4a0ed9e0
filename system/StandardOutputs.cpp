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
        // Both are made at once: whether they share one writer is decided once, for both.
        if (StandardStreamsShareOneDestination()) {
            auto* one = new CLineWriter(StandardStreamSink(EStandardStream::Output));
            g_writers[1].store(one, std::memory_order_release);
            g_writers[0].store(one, std::memory_order_release);
        } else {
            for (const EStandardStream each : {EStandardStream::Output, EStandardStream::Error}) {
                g_writers[IndexOf(each)].store(new CLineWriter(StandardStreamSink(each)),
                                               std::memory_order_release);
            }
        }
    }
    return *slot.load(std::memory_order_relaxed);
}

std::uint64_t StandardLinesDropped(EStandardStream stream) {
    const CLineWriter* made = g_writers[IndexOf(stream)].load(std::memory_order_acquire);
    // One writer for both: its lines are counted once, as standard output's.
    if (stream == EStandardStream::Error && made == g_writers[0].load(std::memory_order_acquire)) {
        return 0;
    }
    return made == nullptr ? 0 : made->Dropped(ELineSource::Program);
}

std::chrono::steady_clock::time_point OutputsLastChanceEnds() {
    static const auto ends = std::chrono::steady_clock::now() + kOutputLastChance;
    return ends;
}

bool WaitStandardLinesWritten(std::chrono::steady_clock::time_point deadline) {
    bool written = true;
    CLineWriter* waited = nullptr;
    for (std::atomic<CLineWriter*>& slot : g_writers) {
        CLineWriter* made = slot.load(std::memory_order_acquire);
        if (made != nullptr && made != waited) written = made->WaitWritten(deadline) && written;
        waited = made;
    }
    return written;
}

void SendDebugOutputToStandardLines() {
    SetDebugOutputSink(&DebugToStandardError, nullptr);
}
