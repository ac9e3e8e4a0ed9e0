/*
 * Turns termination signals into one process-wide flag for the program to poll. Nothing is stopped
 * here, and the flag stays set until ClearInterruptRequest.
 */
#include "system/InterruptRequest.h"

#include <atomic>
#include <csignal>

namespace {

// Lock-free, so the handler may touch it.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterruptSignal(int) {
    g_interrupted.store(true);
}

}  // namespace

void InstallInterruptHandlers() {
    struct sigaction action = {};
    action.sa_handler = OnInterruptSignal;
    sigemptyset(&action.sa_mask);
    // sa_flags is 0: without SA_RESTART, a blocking read or write can fail with EINTR instead of
    // resuming.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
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
    return "Ctrl-C, SIGTERM, SIGHUP, SIGQUIT";
}
