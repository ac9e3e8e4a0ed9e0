#pragma once
// A request from outside to end the program: Ctrl-C, SIGTERM and SIGHUP on Linux; Ctrl-C,
// Ctrl-Break, closing the console window, log-off and shut-down on Windows. The handler only
// raises a flag; the headless update asks for it between notices and ends the update in order:
// the worker is stopped, the device closed, and the user told what state the tablet is left in.

// Installs the handlers (process-wide, shared by all threads).
void InstallInterruptHandlers();
// True once such a request arrived.
bool InterruptRequested();
// Raises the flag as a request from outside would (tests).
void RequestInterrupt();
// The requests this system sends, for the help text ("Ctrl-C, SIGTERM, SIGHUP").
const char* InterruptSources();
