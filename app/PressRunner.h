#pragma once
// CPressRunner: the thread on which a press talks to the device before the engine's worker takes
// over: the search (enumerating and opening HID interfaces), the switch request, each connect
// attempt with the wait before it, and the presence check after a removal notice. Any of them
// may take a while (an enumeration, an open, the tablet's restart), and the window thread must
// keep painting and answering meanwhile.
//
// The window thread hands over one job at a time (Post); a job ends by posting its result to the
// window as a notice, as the engine's worker does with its replies, so everything the workflow
// keeps changes on the window thread only. Jobs run in the order they were posted. Cancel ends a
// pause at once and marks every job posted so far as cancelled: one not yet begun is skipped, the
// running one stops at its next check. A job posted after Cancel (closing the device behind a
// cancelled search) runs as usual.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CPressRunner {
public:
    // How a job waits between steps: `ms` to wait; `cancelled` says whether to stop waiting.
    // True when the wait ran its course, false when it was cancelled.
    using PauseFn = std::function<bool(std::uint32_t ms, const std::function<bool()>& cancelled)>;

    CPressRunner();
    // Stop, if not done before.
    ~CPressRunner();
    CPressRunner(const CPressRunner&) = delete;
    CPressRunner& operator=(const CPressRunner&) = delete;

    // Window thread: runs `job` on the runner thread after the jobs posted before it.
    void Post(std::function<void()> job);
    // Any thread: every job posted so far is cancelled; a pause in progress ends now.
    void Cancel();

    // Runner thread, inside a job: whether the job has been cancelled.
    [[nodiscard]] bool Cancelled() const;
    // Runner thread, inside a job: waits `ms` (through the pause function, see SetPause); false
    // at once, or as soon as it happens, when the job is cancelled.
    [[nodiscard]] bool Pause(std::uint32_t ms);

    // Any thread but the runner's: cancels what is left, waits for the job in progress to return
    // (every device call is bounded, see HidDevice.h) and ends the thread. Nothing runs after it;
    // a later Post is dropped. Once done, a second call returns at once.
    void Stop();

    // Replaces how pauses wait (tests record them and go on at once). Before the first Post.
    void SetPause(PauseFn pause);

private:
    struct Job {
        std::uint64_t serial = 0;
        std::function<void()> run;
    };

    void Loop();
    // The default pause: a wait on m_wake for `ms` of the steady clock.
    bool WaitFor(std::uint32_t ms);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;             // guarded by m_mutex
    std::uint64_t m_lastPosted = 0;     // guarded by m_mutex
    std::uint64_t m_cancelledUpTo = 0;  // guarded by m_mutex: jobs of this serial and older
    std::uint64_t m_running = 0;        // guarded by m_mutex: the job in progress, 0 none
    bool m_quit = false;                // guarded by m_mutex
    PauseFn m_pause;                    // set before the first job, read by the runner only
    std::mutex m_stopMutex;             // one Stop at a time joins the thread
    std::thread m_thread;               // last: starts once everything above is made
};
