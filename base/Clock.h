#pragma once
// The engine's only source of time. Production uses the system's monotonic clock; tests use a
// fake clock whose sleeps advance time at once, so time-outs of seconds are tested in microseconds.

#include <cstdint>

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds of a 32-bit tick count that wraps like the platform's tick counter.
    virtual std::uint32_t NowMs() = 0;
    virtual void SleepMs(std::uint32_t ms) = 0;
};

// The process-wide real clock (steady clock, never adjusted by the user's time settings).
IClock& SystemClock();
