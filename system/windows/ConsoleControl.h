#pragma once
// The console control handler behind InstallInterruptHandlers on Windows, open to tests: they
// deliver an event as the console would, without a console.

#include <windows.h>

// How long the handler keeps the process alive after the console is closed, the user logs off
// or the system shuts down: the system ends the process when the handler returns (and after
// about five seconds in any case), while main, once the update has stopped in order, ends it
// sooner by returning.
constexpr DWORD kConsoleCloseGraceMs = 4500;

// Raises the interrupt flag for Ctrl-C, Ctrl-Break, close, log-off and shut-down; TRUE: handled.
BOOL WINAPI OnConsoleControl(DWORD event);
