/*
 * Sends each non-null text to the debugger output first, then, only while the flag is on, to the
 * installed sink or standard error under one mutex.
 */
#include "base/DebugOutput.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "base/DebugChannel.h"

namespace {

// The flag is read on every trace, from both threads, without taking the lock.
std::atomic<bool> g_debugOutputEnabled{false};

// Guards the sink and keeps the pieces of one line together.
std::mutex g_debugOutputMutex;
DebugOutputSink g_debugOutputSink = nullptr;
void* g_debugOutputSinkContext = nullptr;

// The caller holds the mutex and has checked that the sink is not null.
void WriteToSink(const char* text, std::size_t length, bool addNewline) {
    g_debugOutputSink(g_debugOutputSinkContext, text, length);
    if (addNewline) g_debugOutputSink(g_debugOutputSinkContext, "\n", 1);
}

}  // namespace

void SetDebugOutputEnabled(bool enabled) {
    g_debugOutputEnabled.store(enabled, std::memory_order_relaxed);
}

bool DebugOutputEnabled() {
    return g_debugOutputEnabled.load(std::memory_order_relaxed);
}

void SetDebugOutputSink(DebugOutputSink sink, void* context) {
    // Waits out a sink call in progress, so the old context is no longer used once this returns; a
    // sink must not call this, as the mutex is not recursive.
    const std::lock_guard<std::mutex> lock(g_debugOutputMutex);
    g_debugOutputSink = sink;
    g_debugOutputSinkContext = context;
}

void OutputDebugText(const char* text) {
    if (text == nullptr) return;
    WriteDebuggerLine(text);
    if (!DebugOutputEnabled()) return;
    const std::size_t length = std::strlen(text);
    // An empty text becomes a bare newline; testing the length first keeps the index from
    // wrapping.
    const bool addNewline = length == 0 || text[length - 1] != '\n';
    const std::lock_guard<std::mutex> lock(g_debugOutputMutex);
    if (g_debugOutputSink != nullptr) {
        WriteToSink(text, length, addNewline);
    } else {
        WriteStandardErrorLine(text, length, addNewline);
    }
}
