#pragma once
// CConsoleLoop: the window thread of the headless mode. The engine's worker and the device layer
// post notices from their threads into a locked queue; Run, on the main thread, hands them to
// the workflow one at a time in the order they came, and fires the progress timer.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <variant>

#include "base/NotifyTarget.h"

class CUpdateWorkflow;

// The longest the loop waits before it asks `done` again.
constexpr std::chrono::milliseconds kDonePollInterval{100};

class CConsoleLoop final : public INotifyTarget {
public:
    using Clock = std::chrono::steady_clock;

    void PostBootNotice(const BootNotice& notice) override;
    void PostDeviceChange(const DeviceChangeNotice& notice) override;

    // Starts timer `id` (afresh when it runs); window thread only.
    void StartTimer(std::uint32_t id, std::uint32_t periodMs);
    void StopTimer(std::uint32_t id);

    // Delivers notices and timer ticks to `workflow` until `done` returns true (asked before
    // every wait) or `deadline` passes. True when `done` ended the run.
    bool Run(CUpdateWorkflow& workflow, const std::function<bool()>& done,
             Clock::time_point deadline = Clock::time_point::max());

private:
    using Notice = std::variant<BootNotice, DeviceChangeNotice>;
    struct Timer {
        std::uint32_t id = 0;
        std::chrono::milliseconds period{0};
        Clock::time_point next{};
    };

    void Post(Notice notice);
    // Waits for a notice until `until`; true with `notice` filled when one came.
    bool WaitForNotice(Clock::time_point until, Notice& notice);
    void FireDueTimers(CUpdateWorkflow& workflow);
    Clock::time_point NextWake(Clock::time_point deadline) const;

    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<Notice> m_queue;  // guarded by m_mutex
    std::deque<Timer> m_timers;  // window thread only
};
