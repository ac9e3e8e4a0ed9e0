#pragma once
// CHidrawWriter: the write() calls of one hidraw handle, made on a thread of their own.
//
// A write() to the hidraw node of a USB device waits in the kernel for the USB transfer, up to
// the kernel's own time-out of 5 s, and cannot be cancelled; poll() says the node is writable
// all the while. So the caller never makes that call itself: Write hands the report to the
// writer's thread and waits at most its time-out for the outcome. A write still inside the
// kernel past that goes on by itself; until it has returned, every further Write gives TimedOut
// at once, and nothing queues up behind it.
//
// The thread writes on a duplicate of the handle's descriptor that it owns. Close hands that
// descriptor over: the thread closes it once its write (if any) has returned, and then ends. It
// touches nothing but this object, which it keeps alive itself: neither the platform nor the
// process waits for it, and a process that ends while a write sits in the kernel ends cleanly.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "device/HidPlatform.h"
#include "device/linux/UniqueFd.h"

class CHidrawWriter {
public:
    // A writer on its own duplicate of fd, its thread started; null when fd cannot be
    // duplicated.
    [[nodiscard]] static std::shared_ptr<CHidrawWriter> Start(int fd);

    // Writes one report (kHidReportSize bytes) through the thread; waits at most timeoutMs.
    [[nodiscard]] EHidWrite Write(const std::uint8_t* report, std::uint32_t timeoutMs);
    // Ends the writer: a report handed over but not begun is dropped; the descriptor is closed
    // once the write under way, if any, has returned. Write fails from now on.
    void Close();

    // Whether a write is under way (handed over and not yet returned), for tests.
    [[nodiscard]] bool Busy() const;
    // How many write() calls of every writer of the process are inside the kernel now.
    [[nodiscard]] static unsigned WritesInKernel();

    explicit CHidrawWriter(CUniqueFd fd) : m_fd(std::move(fd)) {}
    CHidrawWriter(const CHidrawWriter&) = delete;
    CHidrawWriter& operator=(const CHidrawWriter&) = delete;

private:
    static void Run(std::shared_ptr<CHidrawWriter> self);
    // One write() of the whole report, as long as it takes.
    [[nodiscard]] EHidWrite WriteNow(const std::uint8_t* report) const;

    // Read and closed by the thread only, once started.
    CUniqueFd m_fd;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;      // the thread: a report or the close
    std::condition_variable m_finished;  // the caller: the outcome
    // Guarded by m_mutex. A report is handed over by raising m_handed; the thread answers by
    // setting m_outcome and raising m_done to it. m_handed != m_done: a write is under way.
    std::uint8_t m_report[kHidReportSize] = {};
    std::uint64_t m_handed = 0;
    std::uint64_t m_done = 0;
    EHidWrite m_outcome = EHidWrite::Failed;
    bool m_closing = false;
};
