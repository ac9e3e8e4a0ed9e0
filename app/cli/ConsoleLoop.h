#pragma once
// CConsoleLoop: the window thread of the headless mode. The engine's worker and the device layer
// (and the workflow's press runner) post notices from their threads into a locked queue; Run, on
// the main thread, hands them to the workflow one at a time in the order they came, and calls
// the workflow's tick every kTickPeriodMs.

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

    CConsoleLoop();

    void PostBootNotice(const BootNotice& notice) override;
    void PostDeviceChange(const DeviceChangeNotice& notice) override;

    // The period of the workflow's tick (kTickPeriodMs unless changed); window thread only.
    void SetTickPeriod(std::chrono::milliseconds period);

    // Delivers notices and ticks to `workflow` until `done` returns true (asked before
    // every wait) or `deadline` passes. True when `done` ended the run.
    bool Run(CUpdateWorkflow& workflow, const std::function<bool()>& done,
             Clock::time_point deadline = Clock::time_point::max());

private:
    using Notice = std::variant<BootNotice, DeviceChangeNotice>;

    void Post(Notice notice);
    // Waits for a notice until `until`; true with `notice` filled when one came.
    bool WaitForNotice(Clock::time_point until, Notice& notice);
    void TickWhenDue(CUpdateWorkflow& workflow);
    Clock::time_point NextWake(Clock::time_point deadline) const;

    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<Notice> m_queue;  // guarded by m_mutex
    // Window thread only: the tick's period and when it is due next (set by the first Run).
    std::chrono::milliseconds m_tickPeriod;
    Clock::time_point m_nextTick{};
};
