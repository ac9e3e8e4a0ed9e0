#pragma once
// CUeventMonitor: a thread that listens to the kernel's uevents and hands arrivals and removals
// of hidraw nodes to a notification target, until stopped. Its waits are bounded and it can be
// woken at once, so Stop always returns promptly.

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

#include "device/linux/UniqueFd.h"

class CLinuxSystem;
class INotifyTarget;

constexpr int kUeventPollTimeoutMs = 100;
// The kernel's uevents are at most a few KiB (UEVENT_BUFFER_SIZE is 2048).
constexpr std::size_t kUeventBufferSize = 8192;

class CUeventMonitor {
public:
    CUeventMonitor(CLinuxSystem& system, std::string root);
    ~CUeventMonitor();
    CUeventMonitor(const CUeventMonitor&) = delete;
    CUeventMonitor& operator=(const CUeventMonitor&) = delete;

    // Stops an earlier run, then starts delivering to target. False (and nothing runs) when the
    // target is null or the uevent socket cannot be had.
    [[nodiscard]] bool Start(INotifyTarget* target);
    // Ends the thread; after it returns the target is no longer used.
    void Stop();
    [[nodiscard]] bool IsRunning() const { return m_thread.joinable(); }

private:
    void Run();
    void ReceiveOne();

    CLinuxSystem& m_system;
    const std::string m_root;
    INotifyTarget* m_target = nullptr;
    CUniqueFd m_socket;
    CUniqueFd m_wake;  // eventfd: wakes the thread for Stop
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    char m_buffer[kUeventBufferSize];
};
