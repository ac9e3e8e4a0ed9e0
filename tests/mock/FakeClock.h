#pragma once
// A clock for tests: time moves only when a test advances it or when somebody sleeps on it, and
// a sleep returns at once. Time-outs of seconds therefore run in microseconds, and a test can
// see exactly which waits were asked for. Thread-safe.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "base/Clock.h"

class FakeClock final : public IClock {
public:
    explicit FakeClock(std::uint32_t startMs = 0) : m_now(startMs) {}

    std::uint32_t NowMs() override { return m_now.load(); }

    void SleepMs(std::uint32_t ms) override {
        std::function<void(std::uint32_t)> hook;
        {
            std::lock_guard lock(m_mutex);
            ++m_sleeps[ms];
            hook = m_onSleep;
        }
        if (hook) hook(ms);
        Advance(ms);
    }

    // Called on the sleeping thread at the start of every sleep, e.g. to look at the state
    // of other objects while somebody waits. Set it before other threads use the clock.
    void SetSleepHook(std::function<void(std::uint32_t)> hook) {
        std::lock_guard lock(m_mutex);
        m_onSleep = std::move(hook);
    }

    // Moves time on; wraps at 2^32 like the platform's tick count.
    void Advance(std::uint32_t ms) { m_now.fetch_add(ms); }
    void Set(std::uint32_t ms) { m_now.store(ms); }

    // How many sleeps of exactly `ms` were asked for.
    std::uint64_t SleepCount(std::uint32_t ms) const {
        std::lock_guard lock(m_mutex);
        const auto it = m_sleeps.find(ms);
        return it == m_sleeps.end() ? 0 : it->second;
    }

private:
    std::atomic<std::uint32_t> m_now;
    mutable std::mutex m_mutex;
    std::map<std::uint32_t, std::uint64_t> m_sleeps;
    std::function<void(std::uint32_t)> m_onSleep;
};
