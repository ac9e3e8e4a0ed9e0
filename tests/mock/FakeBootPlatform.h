#pragma once
// A boot-loader device behind the IHidPlatform seam, for tests of the command engine and of
// whatever drives it. It offers one interface, records every 65-byte report written to it,
// cuts the written stream back into frames, and serves queued input reports to reads.
//
// A read with nothing queued either advances the FakeClock by its time-out and returns at once
// (the default: tests drive worker passes without waiting) or, with blocking reads on, waits on
// a condition for at most the time-out (for tests with a real worker thread). An optional
// responder answers each written frame with bytes of its own. Thread-safe.

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/Crc16.h"
#include "device/HidPlatform.h"
#include "protocol/FrameCodec.h"
#include "tests/mock/FakeClock.h"

using Bytes = std::vector<std::uint8_t>;

// SOH, the payload and its CRC (low byte first) with 0x01, 0x04 and 0x10 escaped, EOT.
inline Bytes WireFrame(const Bytes& payload) {
    Bytes plain = payload;
    const std::uint16_t crc = Crc16(payload.data(), static_cast<std::uint32_t>(payload.size()));
    plain.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    plain.push_back(static_cast<std::uint8_t>(crc >> 8));
    Bytes wire{SOH};
    for (std::uint8_t b : plain) {
        if (b == SOH || b == EOT || b == DLE) wire.push_back(DLE);
        wire.push_back(b);
    }
    wire.push_back(EOT);
    return wire;
}

// The plain bytes of a wire frame (escapes removed, SOH and EOT dropped): payload and CRC.
inline Bytes Unescape(const Bytes& wire) {
    Bytes plain;
    bool escaped = false;
    for (std::size_t i = 1; i + 1 < wire.size(); ++i) {
        if (!escaped && wire[i] == DLE) {
            escaped = true;
            continue;
        }
        escaped = false;
        plain.push_back(wire[i]);
    }
    return plain;
}

class FakeBootPlatform final : public IHidPlatform {
public:
    static constexpr std::uint16_t kVendorId = 0x1209;
    static constexpr std::uint16_t kProductId = 0x000B;
    static constexpr std::int32_t kInterface = 0;
    static constexpr std::uint8_t kFiller = 0xFF;

    using Responder = std::function<Bytes(const Bytes& wireFrame)>;

    explicit FakeBootPlatform(FakeClock& clock) : m_clock(clock) {}

    // --- script ---

    // Queues bytes as input reports of 64 data bytes, the last one padded with filler.
    void QueueInput(const Bytes& bytes) {
        std::lock_guard lock(m_mutex);
        QueueInputLocked(bytes);
    }
    void SetResponder(Responder responder) {
        std::lock_guard lock(m_mutex);
        m_responder = std::move(responder);
    }
    void SetBlockingReads(bool on) {
        std::lock_guard lock(m_mutex);
        m_blockingReads = on;
    }
    // Writes block until released, beyond any time-out: a device call that never returns.
    void HoldWrites() {
        std::lock_guard lock(m_holdMutex);
        m_holdWrites = true;
    }
    void ReleaseWrites() {
        {
            std::lock_guard lock(m_holdMutex);
            m_holdWrites = false;
        }
        m_released.notify_all();
    }
    // Writes that have been held so far.
    std::size_t WritesHeld() const {
        std::lock_guard lock(m_holdMutex);
        return m_writesHeld;
    }

    // --- record ---

    // Every frame written so far, SOH to EOT, in order.
    std::vector<Bytes> Frames() const {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    // The FakeClock's time at which each frame's EOT was written.
    std::vector<std::uint32_t> FrameTimes() const {
        std::lock_guard lock(m_mutex);
        return m_frameTimes;
    }
    std::size_t FrameCount() const {
        std::lock_guard lock(m_mutex);
        return m_frames.size();
    }
    std::size_t ReportsWritten() const {
        std::lock_guard lock(m_mutex);
        return m_reportsWritten;
    }
    std::size_t ReadCalls() const {
        std::lock_guard lock(m_mutex);
        return m_readCalls;
    }
    // Written reports that did not fit the frame layout: a frame not starting a report, or
    // anything but filler after a frame's EOT.
    std::size_t LayoutErrors() const {
        std::lock_guard lock(m_mutex);
        return m_layoutErrors;
    }

    // --- IHidPlatform ---

    bool Load() override { return true; }
    bool BeginEnumeration() override { return true; }
    bool GetInterfacePath(std::uint32_t index, std::string& path) override {
        if (index != 0) return false;
        path = "/fake/boot#vid_1209&pid_000b&mi_00#0";
        return true;
    }
    void EndEnumeration() override {}
    HidHandle Open(const std::string&, HidOpenMode, HidOpenError*) override {
        std::lock_guard lock(m_mutex);
        return ++m_lastHandle;
    }
    void Close(HidHandle) override {}
    bool GetAttributes(HidHandle, std::uint16_t& vendorId, std::uint16_t& productId) override {
        vendorId = kVendorId;
        productId = kProductId;
        return true;
    }
    bool GetIndexedString(HidHandle, std::uint32_t, void*, std::uint32_t) override { return true; }

    bool WriteReport(HidHandle, const std::uint8_t* report, std::uint32_t) override {
        {
            std::unique_lock hold(m_holdMutex);
            if (m_holdWrites) {
                ++m_writesHeld;
                m_released.wait(hold, [this] { return !m_holdWrites; });
            }
        }
        std::lock_guard lock(m_mutex);
        ++m_reportsWritten;
        TakeReportLocked(report);
        return true;
    }

    bool ReadReport(HidHandle, std::uint8_t* report, std::uint32_t timeoutMs) override {
        std::unique_lock lock(m_mutex);
        ++m_readCalls;
        if (m_input.empty() && m_blockingReads)
            m_inputReady.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [this] { return !m_input.empty(); });
        if (m_input.empty()) {
            m_clock.Advance(timeoutMs);
            return false;
        }
        std::memcpy(report, m_input.front().data(), kHidReportSize);
        m_input.pop_front();
        return true;
    }

    bool RegisterDeviceNotifications(INotifyTarget*) override { return true; }
    void UnregisterDeviceNotifications() override {}

private:
    using Report = std::array<std::uint8_t, kHidReportSize>;

    void QueueInputLocked(const Bytes& bytes) {
        for (std::size_t at = 0; at < bytes.size(); at += kHidReportDataSize) {
            Report report;
            report.fill(kFiller);
            report[0] = 0;
            const std::size_t n = std::min(kHidReportDataSize, bytes.size() - at);
            std::memcpy(report.data() + 1, bytes.data() + at, n);
            m_input.push_back(report);
        }
        m_inputReady.notify_all();
    }

    // Follows the written stream: a frame begins with SOH at the start of a report, ends at an
    // unescaped EOT, and the rest of that report is filler.
    void TakeReportLocked(const std::uint8_t* report) {
        bool afterEot = false;
        for (std::size_t i = 1; i < kHidReportSize; ++i) {
            const std::uint8_t b = report[i];
            if (afterEot) {
                if (b != kFiller) ++m_layoutErrors;
                continue;
            }
            if (m_partial.empty() && b != SOH) {
                ++m_layoutErrors;
                return;
            }
            m_partial.push_back(b);
            if (m_escaped) {
                m_escaped = false;
            } else if (b == DLE) {
                m_escaped = true;
            } else if (b == EOT) {
                afterEot = true;
                m_frames.push_back(m_partial);
                m_frameTimes.push_back(m_clock.NowMs());
                if (m_responder) QueueInputLocked(m_responder(m_partial));
                m_partial.clear();
            }
        }
    }

    FakeClock& m_clock;
    mutable std::mutex m_mutex;
    std::condition_variable m_inputReady;
    mutable std::mutex m_holdMutex;
    std::condition_variable m_released;
    bool m_holdWrites = false;
    std::size_t m_writesHeld = 0;
    std::deque<Report> m_input;
    Responder m_responder;
    bool m_blockingReads = false;
    HidHandle m_lastHandle = 0;
    std::vector<Bytes> m_frames;
    std::vector<std::uint32_t> m_frameTimes;
    Bytes m_partial;
    bool m_escaped = false;
    std::size_t m_reportsWritten = 0;
    std::size_t m_readCalls = 0;
    std::size_t m_layoutErrors = 0;
};
