#pragma once
// Where the platform shows debug lines beside standard error: the debug output on Windows
// (OutputDebugStringA, for a debugger or a log viewer), nowhere on Linux.

#include <cstddef>

// Writes one line, already whole, to standard error without letting another stdio user write
// into its middle.
void WriteStandardErrorLine(const char* text, std::size_t length, bool addNewline);
// Hands the text to the platform's debug output (none on Linux).
void WriteDebuggerLine(const char* text);
