#pragma once
// Where the platform shows debug lines beside standard error: the debugger on Windows
// (OutputDebugStringA while one is attached), nowhere on Linux.

#include <cstddef>

// Writes one line, already whole, to standard error without letting another stdio user write
// into its middle.
void WriteStandardErrorLine(const char* text, std::size_t length, bool addNewline);
// Hands the text to the platform's debugger channel, if one listens.
void WriteDebuggerLine(const char* text);
