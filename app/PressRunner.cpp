/*
 * Runs posted jobs one by one on a thread of its own and cancels them by serial number. Post
 * numbers jobs from 1 and Cancel raises a mark to the latest number, so one comparison covers
 * waiting and running jobs alike. The mutex guards queue and marks, and is free while a job runs.
 */
#include "app/PressRunner.h"

#include <chrono>
#include <utility>

CPressRunner::CPressRunner() : m_thread([this] { Loop(); }) {}

CPressRunner::~CPressRunner() {
    Stop();
}

void CPressRunner::Stop() {
    std::lock_guard stopping(m_stopMutex);
    if (!m_thread.joinable()) return;
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_cancelledUpTo = m_lastPosted;
        m_jobs.clear();
    }
    m_wake.notify_all();
    // Joined with m_mutex released, because Loop needs that mutex to see m_quit.
    m_thread.join();
}

void CPressRunner::Post(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        if (m_quit) return;
        m_jobs.push_back(Job{++m_lastPosted, std::move(job)});
    }
    m_wake.notify_all();
}

void CPressRunner::Cancel() {
    {
        std::lock_guard lock(m_mutex);
        m_cancelledUpTo = m_lastPosted;
    }
    m_wake.notify_all();
}

bool CPressRunner::Cancelled() const {
    std::lock_guard lock(m_mutex);
    // With jobs 1 to 3 posted and 2 running, Cancel sets the mark to 3 and this turns true; job 4,
    // posted later, stays uncancelled.
    return m_quit || m_running <= m_cancelledUpTo;
}

void CPressRunner::SetPause(PauseFn pause) {
    m_pause = std::move(pause);
}

bool CPressRunner::Pause(std::uint32_t ms) {
    if (m_pause) return m_pause(ms, [this] { return Cancelled(); }) && !Cancelled();
    return WaitFor(ms);
}

bool CPressRunner::WaitFor(std::uint32_t ms) {
    std::unique_lock lock(m_mutex);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    const bool cancelled =
        m_wake.wait_until(lock, until, [this] { return m_quit || m_running <= m_cancelledUpTo; });
    return !cancelled;
}

void CPressRunner::Loop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_running = 0;
            m_wake.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
            if (m_quit) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // A job cancelled before it began is skipped.
            if (job.serial <= m_cancelledUpTo) continue;
            m_running = job.serial;
        }
        job.run();
    }
}
