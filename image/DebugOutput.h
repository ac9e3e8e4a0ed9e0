#pragma once
// The debug channel: silent by default, written to standard error (UTF-8) when verbose output
// is on (-v/--verbose). Stands where a Windows build would call OutputDebugStringA.

void SetDebugOutputEnabled(bool enabled);
bool DebugOutputEnabled();
void OutputDebugText(const char* text);
