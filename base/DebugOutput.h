#pragma once
// The debug channel: silent by default, written to standard error (UTF-8) when verbose output
// is on (-v/--verbose). On Windows the debug output (OutputDebugStringA) also gets every line,
// with -v or without, for a debugger or a log viewer.
//
// Safe to use from any thread: each text leaves as one whole line (a newline is added when the
// text does not end in one), never mixed with a line of another thread.

#include <cstddef>

void SetDebugOutputEnabled(bool enabled);
bool DebugOutputEnabled();
void OutputDebugText(const char* text);

// Where enabled output goes instead of standard error: the same bytes, handed over in pieces
// (a line may come in two), all of one line under the channel's lock. Meant for tests; a null
// sink restores standard error.
using DebugOutputSink = void (*)(void* context, const char* bytes, std::size_t length);
void SetDebugOutputSink(DebugOutputSink sink, void* context);
