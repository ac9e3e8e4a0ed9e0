/*
 * Turns console events into one process-wide flag that the program polls. The handler and
 * RequestInterrupt raise it, and it stays raised until ClearInterruptRequest.
 */
#include "system/InterruptRequest.h"

#include <atomic>

#include "system/windows/ConsoleControl.h"

namespace {

// The console runs its handler on a thread of its own; the flag is lock-free.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            g_interrupted.store(true);
            // TRUE ends the handling here; otherwise the default handler would end the process.
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // Raised before the sleep, so that the main thread can see it and stop while this one
            // waits.
            g_interrupted.store(true);
            Sleep(kConsoleCloseGraceMs);
            return TRUE;
        default:
            return FALSE;
    }
}

void InstallInterruptHandlers() {
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool InterruptRequested() {
    return g_interrupted.load();
}

void RequestInterrupt() {
    g_interrupted.store(true);
}

void ClearInterruptRequest() {
    g_interrupted.store(false);
}

const char* InterruptSources() {
    return "Ctrl-C, Ctrl-Break, closing the console";
}
