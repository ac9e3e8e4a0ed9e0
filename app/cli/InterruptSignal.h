#pragma once
// Ctrl-C (SIGINT), SIGTERM and SIGHUP during a headless update. The handler only raises a flag;
// the console loop asks for it between notices and ends the update in order: the worker is
// stopped, the device closed, and the user told what state the tablet is left in.

// Installs the handler for the three signals (the process's handlers, shared by all threads).
void InstallInterruptHandlers();
// True once one of the signals arrived.
bool InterruptRequested();
// Raises the flag as a signal would (tests).
void RequestInterrupt();
