#include "system/DebugChannel.h"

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
    // Without a debugger the call would only cost time on every traced record.
    if (IsDebuggerPresent() != 0) OutputDebugStringA(text);
}
