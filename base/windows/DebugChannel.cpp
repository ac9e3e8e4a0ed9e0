#include "base/DebugChannel.h"

#include <windows.h>

#include <cstdio>

void WriteStandardErrorLine(const char* text, std::size_t length, bool addNewline) {
    // The C runtime's stream lock keeps other stdio users out between the pieces.
    _lock_file(stderr);
    std::fwrite(text, 1, length, stderr);
    if (addNewline) std::fputc('\n', stderr);
    _unlock_file(stderr);
}

void WriteDebuggerLine(const char* text) {
    // Always: a log viewer (DebugView and the like) listens without being a debugger.
    OutputDebugStringA(text);
}
