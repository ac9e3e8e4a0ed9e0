#pragma once
// The one notification target of the tests: keeps every boot notice and every device notice
// posted to it, from any thread. A test waits for what it expects with a bounded condition wait
// (WaitUntil, WaitUntilDevice, WaitForDevice), never with a sleep. A watcher, if given, sees each
// boot notice on the posting thread before it is kept (to note the fake clock's time, say).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <ostream>
#include <utility>
#include <vector>

#include "base/NotifyTarget.h"

class RecordingNotifyTarget final : public INotifyTarget {
public:
    using BootWatcher = std::function<void(const BootNotice&)>;

    RecordingNotifyTarget() = default;
    explicit RecordingNotifyTarget(BootWatcher watcher) : m_watcher(std::move(watcher)) {}

    void PostBootNotice(const BootNotice& notice) override {
        if (m_watcher) m_watcher(notice);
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
    // The same for the device notices so far.
    bool WaitUntilDevice(const std::function<bool(const std::vector<DeviceChangeNotice>&)>& done,
                         std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return done(m_device); });
    }
    // True once at least `count` device notices of `event` have come, within `limit`.
    bool WaitForDevice(DeviceEvent event, std::size_t count, std::chrono::milliseconds limit) {
        return WaitUntilDevice(
            [&](const std::vector<DeviceChangeNotice>& notices) {
                std::size_t seen = 0;
                for (const DeviceChangeNotice& n : notices) seen += n.event == event ? 1 : 0;
                return seen >= count;
            },
            limit);
    }

private:
    const BootWatcher m_watcher;  // set before any post; only called, never changed
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<BootNotice> m_boot;
    std::vector<DeviceChangeNotice> m_device;
};

// Test failures name the kinds instead of showing their bytes.
inline void PrintTo(DeviceEvent event, std::ostream* out) {
    *out << DeviceEventName(event);
}
inline void PrintTo(BootNoticeKind kind, std::ostream* out) {
    *out << (kind == BootNoticeKind::Reply     ? "reply"
             : kind == BootNoticeKind::NoReply ? "no-reply"
                                               : "none");
}
