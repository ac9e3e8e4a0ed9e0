#include "device/linux/HidrawWriter.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace {

// The writes of the whole process: the kernel's hidraw holds back every node's last close
// behind any of them (CLinuxHidPlatform::Close).
std::atomic<unsigned> g_writesInKernel{0};

}  // namespace

unsigned CHidrawWriter::WritesInKernel() {
    return g_writesInKernel.load();
}

std::shared_ptr<CHidrawWriter> CHidrawWriter::Start(int fd) {
    CUniqueFd own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!own.IsValid()) return nullptr;
    auto writer = std::make_shared<CHidrawWriter>(std::move(own));
    // Detached: the thread keeps the writer alive and ends by itself after Close.
    std::thread(Run, writer).detach();
    return writer;
}

EHidWrite CHidrawWriter::Write(const std::uint8_t* report, std::uint32_t timeoutMs) {
    std::unique_lock lock(m_mutex);
    if (m_closing) return EHidWrite::Failed;
    // The last write has not come back from the kernel: this one could only wait behind it.
    if (m_handed != m_done) return EHidWrite::TimedOut;
    std::memcpy(m_report, report, kHidReportSize);
    const std::uint64_t serial = ++m_handed;
    m_wake.notify_one();
    if (!m_finished.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return m_done == serial; })) {
        return EHidWrite::TimedOut;
    }
    return m_outcome;
}

void CHidrawWriter::Close() {
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_wake.notify_one();
}

bool CHidrawWriter::Busy() const {
    std::lock_guard lock(m_mutex);
    return m_handed != m_done;
}

void CHidrawWriter::Run(std::shared_ptr<CHidrawWriter> self) {
    std::uint8_t report[kHidReportSize];
    std::unique_lock lock(self->m_mutex);
    for (;;) {
        self->m_wake.wait(lock, [&] { return self->m_closing || self->m_handed != self->m_done; });
        // Closed: a report handed over but not begun is not written any more.
        if (self->m_closing) break;
        std::memcpy(report, self->m_report, sizeof report);
        g_writesInKernel.fetch_add(1);
        lock.unlock();
        const EHidWrite outcome = self->WriteNow(report);
        lock.lock();
        g_writesInKernel.fetch_sub(1);
        self->m_outcome = outcome;
        self->m_done = self->m_handed;
        self->m_finished.notify_all();
    }
    self->m_done = self->m_handed;
    lock.unlock();
    self->m_fd.Reset();
}

EHidWrite CHidrawWriter::WriteNow(const std::uint8_t* report) const {
    // hidraw takes the report ID as the first byte; 0 for a device without numbered reports.
    // The node is open without blocking: a descriptor that would block (not a USB node: a
    // socket in the tests, say) is waited for as the kernel waits for a USB transfer.
    for (;;) {
        pollfd p{m_fd.Get(), POLLOUT, 0};
        const int ready = ::poll(&p, 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            return EHidWrite::Failed;
        }
        const ssize_t n = ::write(m_fd.Get(), report, kHidReportSize);
        if (n == static_cast<ssize_t>(kHidReportSize)) return EHidWrite::Written;
        if (n >= 0 || (errno != EAGAIN && errno != EINTR)) return EHidWrite::Failed;
    }
}
