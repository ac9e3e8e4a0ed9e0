#pragma once
// A request from outside to end the program: Ctrl-C, SIGTERM, SIGHUP and SIGQUIT (Ctrl-\) on
// Linux; Ctrl-C, Ctrl-Break, closing the console window, log-off and shut-down on Windows. A quit
// request ends the update in order like the others, never with a core dump. The handler only
// raises a flag; the headless update asks for it between notices and ends the update in order:
// the worker is stopped, the device closed, and the user told what state the tablet is left in.

// Installs the handlers (process-wide, shared by all threads).
void InstallInterruptHandlers();
// True once such a request arrived.
bool InterruptRequested();
// Raises the flag as a request from outside would (tests).
void RequestInterrupt();
// Lowers it again (tests: one process runs many updates, one of them interrupted).
void ClearInterruptRequest();
// The requests this system sends, for the help text ("Ctrl-C, SIGTERM, SIGHUP, SIGQUIT").
const char* InterruptSources();
