/*
 * Runs one thread that waits on two descriptors, the uevent socket and an eventfd, and passes
 * parsed notices to the target. Start fills the members before the thread exists, and Stop joins
 * it before clearing them, so the thread reads them without a lock.
 */
#include "device/linux/UeventMonitor.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <cstdint>

#include "base/NotifyTarget.h"
#include "device/linux/HidrawUevent.h"
#include "device/linux/LinuxSystem.h"

CUeventMonitor::CUeventMonitor(CLinuxSystem& system, std::string root)
    : m_system(system), m_root(std::move(root)) {}

CUeventMonitor::~CUeventMonitor() {
    Stop();
}

bool CUeventMonitor::Start(INotifyTarget* target) {
    // Joining the earlier thread first keeps it from seeing its sockets replaced.
    Stop();
    if (target == nullptr) return false;
    CUniqueFd socket(m_system.OpenUeventSocket());
    CUniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!socket.IsValid() || !wake.IsValid()) return false;
    m_socket = std::move(socket);
    m_wake = std::move(wake);
    m_target = target;
    m_stop = false;
    m_thread = std::thread(&CUeventMonitor::Run, this);
    return true;
}

// Must not be called from the monitor's own thread, for instance inside PostDeviceChange, because
// a thread cannot join itself.
void CUeventMonitor::Stop() {
    if (!m_thread.joinable()) return;
    // Set before the wake-up, so that the woken thread finds it true.
    m_stop = true;
    const std::uint64_t one = 1;
    (void)!::write(m_wake.Get(), &one, sizeof one);
    m_thread.join();
    m_socket.Reset();
    m_wake.Reset();
    m_target = nullptr;
}

void CUeventMonitor::Run() {
    while (!m_stop) {
        pollfd fds[2] = {{m_socket.Get(), POLLIN, 0}, {m_wake.Get(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, kUeventPollTimeoutMs);
        // A time-out or an interrupted poll just leads back to the flag.
        if (ready <= 0 || m_stop) continue;
        if ((fds[0].revents & POLLIN) != 0) {
            ReceiveOne();
        } else if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            return;  // the socket is gone; nothing more will come
        }
    }
}

void CUeventMonitor::ReceiveOne() {
    std::uint32_t senderPid = UINT32_MAX;
    // A failed receive (ENOBUFS after an overflow, a datagram too long) loses only that one.
    const ssize_t n = m_system.ReceiveUevent(m_socket.Get(), m_buffer, sizeof m_buffer, senderPid);
    if (n <= 0) return;
    DeviceChangeNotice notice;
    if (ParseHidrawUevent(m_buffer, static_cast<std::size_t>(n), senderPid, m_root, notice)) {
        m_target->PostDeviceChange(notice);
    }
}
