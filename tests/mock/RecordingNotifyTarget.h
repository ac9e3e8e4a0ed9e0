#pragma once
// An INotifyTarget that keeps every notice posted to it, for tests. Thread-safe; a test waits for
// a notice with a bounded condition wait instead of sleeping.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "base/NotifyTarget.h"

class RecordingNotifyTarget final : public INotifyTarget {
public:
    void PostBootNotice(const BootNotice& notice) override {
        std::lock_guard lock(m_mutex);
        m_boot.push_back(notice);
        m_changed.notify_all();
    }
    void PostDeviceChange(const DeviceChangeNotice& notice) override {
        std::lock_guard lock(m_mutex);
        m_device.push_back(notice);
        m_changed.notify_all();
    }

    std::vector<BootNotice> Boot() const {
        std::lock_guard lock(m_mutex);
        return m_boot;
    }
    std::vector<DeviceChangeNotice> Device() const {
        std::lock_guard lock(m_mutex);
        return m_device;
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_boot.clear();
        m_device.clear();
    }

    // Waits until `done` holds for the boot notices so far, at most `limit`; its last verdict.
    bool WaitUntil(const std::function<bool(const std::vector<BootNotice>&)>& done,
                   std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return done(m_boot); });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<BootNotice> m_boot;
    std::vector<DeviceChangeNotice> m_device;
};
