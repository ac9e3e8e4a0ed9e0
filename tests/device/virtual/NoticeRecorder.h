#pragma once
// Records the device notices a platform posts, and waits (with a bound) for one to come.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/NotifyTarget.h"

struct CRecordedNotice {
    std::uint32_t event = 0;
    std::string path;
};

class CNoticeRecorder final : public INotifyTarget {
public:
    void PostBootNotice(const BootNotice&) override {}
    void PostDeviceChange(const DeviceChangeNotice& notice) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_notices.push_back({notice.event, notice.path});
        }
        m_cv.notify_all();
    }

    // True once `count` notices of `event` have come, within `timeout`.
    bool WaitFor(std::uint32_t event, std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [&] { return CountLocked(event) >= count; });
    }
    std::vector<CRecordedNotice> Notices() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_notices;
    }

private:
    std::size_t CountLocked(std::uint32_t event) const {
        std::size_t n = 0;
        for (const auto& notice : m_notices) n += notice.event == event ? 1 : 0;
        return n;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<CRecordedNotice> m_notices;
};
