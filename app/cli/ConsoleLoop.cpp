#include "app/cli/ConsoleLoop.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/UpdateWorkflow.h"

void CConsoleLoop::PostBootNotice(const BootNotice& notice) {
    Post(notice);
}

void CConsoleLoop::PostDeviceChange(const DeviceChangeNotice& notice) {
    Post(notice);
}

void CConsoleLoop::Post(Notice notice) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(notice));
    }
    m_posted.notify_one();
}

void CConsoleLoop::StartTimer(std::uint32_t id, std::uint32_t periodMs) {
    const auto period = std::chrono::milliseconds(std::max<std::uint32_t>(periodMs, 1));
    const auto it =
        std::find_if(m_timers.begin(), m_timers.end(), [id](const Timer& t) { return t.id == id; });
    Timer& timer = it != m_timers.end() ? *it : m_timers.emplace_back();
    timer = Timer{id, period, Clock::now() + period};
}

void CConsoleLoop::StopTimer(std::uint32_t id) {
    std::erase_if(m_timers, [id](const Timer& t) { return t.id == id; });
}

bool CConsoleLoop::WaitForNotice(Clock::time_point until, Notice& notice) {
    std::unique_lock lock(m_mutex);
    if (!m_posted.wait_until(lock, until, [this] { return !m_queue.empty(); })) return false;
    notice = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

CConsoleLoop::Clock::time_point CConsoleLoop::NextWake(Clock::time_point deadline) const {
    // Also wake now and then with nothing to do, so that `done` sees a flag raised by a signal
    // handler (which cannot notify a condition variable).
    Clock::time_point wake = std::min(deadline, Clock::now() + kDonePollInterval);
    for (const Timer& timer : m_timers) wake = std::min(wake, timer.next);
    return wake;
}

void CConsoleLoop::FireDueTimers(CUpdateWorkflow& workflow) {
    const Clock::time_point now = Clock::now();
    // A tick may start or stop timers: collect the due ones first.
    std::vector<std::uint32_t> due;
    for (Timer& timer : m_timers) {
        if (timer.next > now) continue;
        // Ticks missed while the thread was busy are not made up, as with window timers.
        while (timer.next <= now) timer.next += timer.period;
        due.push_back(timer.id);
    }
    for (std::uint32_t id : due) workflow.OnTimer(id);
}

bool CConsoleLoop::Run(CUpdateWorkflow& workflow, const std::function<bool()>& done,
                       Clock::time_point deadline) {
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        Notice notice;
        if (WaitForNotice(NextWake(deadline), notice)) {
            if (const auto* boot = std::get_if<BootNotice>(&notice)) {
                workflow.OnBootNotice(*boot);
            } else {
                (void)workflow.OnDeviceChange(std::get<DeviceChangeNotice>(notice));
            }
        }
        FireDueTimers(workflow);
    }
    return true;
}
