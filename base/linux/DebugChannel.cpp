#include "base/DebugChannel.h"

#include <cstdio>

void WriteStandardErrorLine(const char* text, std::size_t length, bool addNewline) {
    // stderr is unbuffered: the stream lock keeps other stdio users out between the pieces.
    flockfile(stderr);
    fwrite_unlocked(text, 1, length, stderr);
    if (addNewline) fputc_unlocked('\n', stderr);
    funlockfile(stderr);
}

void WriteDebuggerLine(const char*) {}
