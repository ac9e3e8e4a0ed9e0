#pragma once
// CReplyWatchdog: the headless update's bound on every wait for the tablet. The engine gives a
// command up after its tries and the workflow hears of it; should that notice never come (a
// fault of ours, or of a layer below), an update without a window would wait for ever. The
// watchdog allows each step of the engine what its tries allow, one worker pass per
// transmission and a margin, counted from the moment the step's frame was composed; a step
// that takes longer is overdue. Summed over an update, these are the bounds the soak holds
// every run to.

#include <cstdint>

#include "base/Clock.h"
#include "protocol/BootEngine.h"

// One pass of the worker: the read time-out and its pause.
constexpr std::uint32_t kWatchdogPassMs = 101;
// Beyond the tries: the stop of a worker and the delivery of the notice.
constexpr std::uint32_t kWatchdogMarginMs = 2000;

// The longest a command of `tries` and `timeoutMs` may wait for its reply or its give-up.
constexpr std::uint32_t ReplyBoundMs(std::uint16_t tries, std::uint16_t timeoutMs) {
    return static_cast<std::uint32_t>(tries) * (timeoutMs + kWatchdogPassMs) + kWatchdogMarginMs;
}

class CReplyWatchdog {
public:
    explicit CReplyWatchdog(IClock& clock) : m_clock(clock) {}

    // Looks at the engine's step now; true once the step has lasted past its bound. Before
    // any command was composed there is nothing to watch.
    [[nodiscard]] bool Overdue(const CPendingCommand& pending);
    // Forgets the step watched: the next one is timed from when it is first looked at.
    void Reset() { m_watching = false; }

private:
    IClock& m_clock;
    bool m_watching = false;
    std::uint32_t m_serial = 0;
    std::uint32_t m_since = 0;
};
