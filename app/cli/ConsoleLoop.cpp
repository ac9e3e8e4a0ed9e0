#include "app/cli/ConsoleLoop.h"

#include <algorithm>
#include <utility>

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

CConsoleLoop::CConsoleLoop() : m_tickPeriod(kTickPeriodMs) {}

void CConsoleLoop::SetTickPeriod(std::chrono::milliseconds period) {
    m_tickPeriod = std::max(period, std::chrono::milliseconds(1));
    m_nextTick = Clock::now() + m_tickPeriod;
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
    return std::min(wake, m_nextTick);
}

void CConsoleLoop::TickWhenDue(CUpdateWorkflow& workflow) {
    const Clock::time_point now = Clock::now();
    if (m_nextTick > now) return;
    // Ticks missed while the thread was busy are not made up, as with window timers.
    while (m_nextTick <= now) m_nextTick += m_tickPeriod;
    workflow.OnTick();
}

bool CConsoleLoop::Run(CUpdateWorkflow& workflow, const std::function<bool()>& done,
                       Clock::time_point deadline) {
    if (m_nextTick == Clock::time_point{}) m_nextTick = Clock::now() + m_tickPeriod;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        Notice notice;
        if (WaitForNotice(NextWake(deadline), notice)) {
            if (const auto* boot = std::get_if<BootNotice>(&notice)) {
                workflow.OnBootNotice(*boot);
            } else {
                (void)workflow.OnDeviceChange(std::get<DeviceChangeNotice>(notice));
            }
            // A notice that ended the update is the last thing the view shows: no tick after it
            // redraws the progress under the outcome.
            if (done()) return true;
        }
        TickWhenDue(workflow);
    }
    return true;
}
