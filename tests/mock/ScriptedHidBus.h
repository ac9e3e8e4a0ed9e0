#pragma once
// The one scripted IHidPlatform of the tests: a bus of HID interfaces, each listed by enumeration
// at some searches and not at others, with its own open outcomes and identity; input reports
// queued by the test or by a responder that answers each written frame; writes that succeed,
// fail, time out or hang until released; switch requests that go out or never leave. It records
// every call a test may want to see: the order of enumerations, opens, closes and registrations,
// every report written (and the frames they carry), every read and string request, and any use
// of a handle that is not open (a violation).
//
// Reads with nothing queued return at once by default; with a FakeClock they move it on by their
// time-out first (worker passes driven by a test, nothing waits); with blocking reads on they
// wait on a condition for at most their time-out (a real worker thread stays idle and cheap).
// Thread-safe.

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/Crc16.h"
#include "device/HidPlatform.h"
#include "protocol/FrameCodec.h"
#include "tests/mock/FakeClock.h"

using Bytes = std::vector<std::uint8_t>;
using Report = std::array<std::uint8_t, kHidReportSize>;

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

// One interface on the scripted bus.
struct ScriptedInterface {
    // What enumeration lists for it (node, identity if named, interface number, USB port).
    HidInterfaceInfo listed;
    // The identity an open handle reports (GetAttributes).
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    HidOpenError writeOpenError = HidOpenError::None;  // of a Write open; None: it opens
    HidOpenError readOpenError = HidOpenError::None;   // of a Read open; None: it opens
    bool attributesFail = false;
    // Whether it is listed at enumeration number n (1 for the first); empty: always.
    std::function<bool(int n)> presentAt;
    // Why a switch request to it never leaves; kind None: it goes out (unless SetSwitchNotSent).
    CUnsentRequest switchUnsent;
};

// An interface whose identity enumeration names and an open confirms.
inline ScriptedInterface Interface(std::string node, std::uint16_t vendorId,
                                   std::uint16_t productId, std::int32_t interfaceNumber,
                                   std::string usbPort = {}) {
    ScriptedInterface i;
    i.listed.node = std::move(node);
    i.listed.hasIds = true;
    i.listed.vendorId = vendorId;
    i.listed.productId = productId;
    i.listed.interfaceNumber = interfaceNumber;
    i.listed.usbPort = std::move(usbPort);
    i.vendorId = vendorId;
    i.productId = productId;
    return i;
}

class ScriptedHidBus final : public IHidPlatform {
public:
    // The boot loader of the ScriptedHidBus(FakeClock&) bus.
    static constexpr std::uint16_t kVendorId = 0x1209;
    static constexpr std::uint16_t kProductId = 0x000B;
    static constexpr std::int32_t kInterface = 0;
    static constexpr std::uint8_t kFiller = 0xFF;
    static constexpr std::uint32_t kSwitchStringIndex = 200;

    using Responder = std::function<Bytes(const Bytes& wireFrame)>;

    struct StringRequest {
        HidHandle handle;
        std::uint32_t index;
        std::uint32_t size;
    };

    explicit ScriptedHidBus(std::vector<ScriptedInterface> interfaces = {})
        : m_interfaces(std::move(interfaces)) {}
    // One boot loader, always present; reads with nothing queued move the clock on.
    explicit ScriptedHidBus(FakeClock& clock)
        : m_interfaces{Interface("/fake/boot#vid_1209&pid_000b&mi_00#0", kVendorId, kProductId,
                                 kInterface)},
          m_clock(&clock) {}

    // --- script ---

    void SetInterfaces(std::vector<ScriptedInterface> interfaces) {
        std::lock_guard lock(m_mutex);
        m_interfaces = std::move(interfaces);
    }
    void SetLoads(bool loads) {
        std::lock_guard lock(m_mutex);
        m_loads = loads;
    }
    // Every enumeration fails at once (fails = true), or after listing `listedBeforeFailure`
    // interfaces.
    void SetEnumerationFails(bool fails, std::size_t listedBeforeFailure = 0) {
        std::lock_guard lock(m_mutex);
        m_enumerationFails = fails;
        m_listedBeforeFailure = listedBeforeFailure;
    }
    // Every enumeration calls `gate` first, outside the bus's lock (a test holds it there to
    // show that nothing else waits for it). Set it before the first enumeration.
    void SetEnumerationGate(std::function<void(int n)> gate) { m_gate = std::move(gate); }
    void SetRegistrationSucceeds(bool succeeds) {
        std::lock_guard lock(m_mutex);
        m_registrationSucceeds = succeeds;
    }
    // Every write fails from now on (as to a tablet that stopped taking reports, or left the
    // bus); timedOut: by its time-out (EHidWrite::TimedOut, else Failed).
    void SetWritesFail(bool fail, bool timedOut = false) {
        std::lock_guard lock(m_mutex);
        m_writesFail = fail;
        m_writesTimeOut = timedOut;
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
    void SetBlockingReads(bool on) {
        std::lock_guard lock(m_mutex);
        m_blockingReads = on;
    }
    // Queues bytes as input reports of 64 data bytes, the last one padded with filler.
    void QueueInput(const Bytes& bytes) {
        std::lock_guard lock(m_mutex);
        QueueInputLocked(bytes);
    }
    // Queues one whole report (byte 0 the report ID).
    void QueueReport(const Report& report) {
        std::lock_guard lock(m_mutex);
        m_input.push_back(report);
        m_inputReady.notify_all();
    }
    void SetResponder(Responder responder) {
        std::lock_guard lock(m_mutex);
        m_responder = std::move(responder);
    }
    // Switch requests never leave from now on, for the reason given.
    void SetSwitchNotSent(CUnsentRequest unsent) {
        std::lock_guard lock(m_mutex);
        m_unsent = std::move(unsent);
    }
    // Every interface belongs to one tablet that programs know by `key`; empty: the platform's
    // own rule (the USB port).
    void SetHoldKey(std::string key) {
        std::lock_guard lock(m_mutex);
        m_holdKey = std::move(key);
    }

    // --- record ---

    // "enumerate", "open W <node>", "open R <node>", "attributes", "close", "register",
    // "unregister", in order.
    std::vector<std::string> Events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    void ClearEvents() {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }
    int LoadCalls() const {
        std::lock_guard lock(m_mutex);
        return m_loadCalls;
    }
    int Enumerations() const {
        std::lock_guard lock(m_mutex);
        return m_enumerations;
    }
    std::size_t OpenHandleCount() const {
        std::lock_guard lock(m_mutex);
        return m_open.size();
    }
    // The handle the last Read open returned.
    HidHandle LastReadHandle() const {
        std::lock_guard lock(m_mutex);
        return m_lastReadHandle;
    }
    int Violations() const {
        std::lock_guard lock(m_mutex);
        return m_violations;
    }
    int RegisterCalls() const {
        std::lock_guard lock(m_mutex);
        return m_registerCalls;
    }
    int UnregisterCalls() const {
        std::lock_guard lock(m_mutex);
        return m_unregisterCalls;
    }
    INotifyTarget* RegisteredTarget() const {
        std::lock_guard lock(m_mutex);
        return m_registeredTarget;
    }
    std::vector<StringRequest> StringRequests() const {
        std::lock_guard lock(m_mutex);
        return m_stringRequests;
    }
    // Switch requests that went out.
    int SwitchRequests() const {
        std::lock_guard lock(m_mutex);
        return m_switchRequests;
    }
    std::size_t ReadCalls() const {
        std::lock_guard lock(m_mutex);
        return m_readTimeouts.size();
    }
    std::vector<std::uint32_t> ReadTimeouts() const {
        std::lock_guard lock(m_mutex);
        return m_readTimeouts;
    }
    // Every report handed to a write, taken or not, and the time-out of each write.
    std::vector<Report> WrittenReports() const {
        std::lock_guard lock(m_mutex);
        return m_written;
    }
    std::vector<std::uint32_t> WriteTimeouts() const {
        std::lock_guard lock(m_mutex);
        return m_writeTimeouts;
    }
    void ClearWriteTimeouts() {
        std::lock_guard lock(m_mutex);
        m_writeTimeouts.clear();
    }
    // Reports the device took.
    std::size_t ReportsWritten() const {
        std::lock_guard lock(m_mutex);
        return m_reportsTaken;
    }
    // Writes that have been held so far.
    std::size_t WritesHeld() const {
        std::lock_guard lock(m_holdMutex);
        return m_writesHeld;
    }
    // Every frame the device took so far, SOH to EOT, in order, and the clock's time at each
    // frame's EOT (0 without a clock).
    std::vector<Bytes> Frames() const {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    std::vector<std::uint32_t> FrameTimes() const {
        std::lock_guard lock(m_mutex);
        return m_frameTimes;
    }
    std::size_t FrameCount() const {
        std::lock_guard lock(m_mutex);
        return m_frames.size();
    }
    // Taken reports that did not fit the frame layout: a frame not starting a report, or
    // anything but filler after a frame's EOT.
    std::size_t LayoutErrors() const {
        std::lock_guard lock(m_mutex);
        return m_layoutErrors;
    }

    // --- IHidPlatform ---

    bool Load() override {
        std::lock_guard lock(m_mutex);
        ++m_loadCalls;
        return m_loads;
    }
    bool EnumerateInterfaces(std::vector<HidInterfaceInfo>& interfaces) override {
        if (m_gate) m_gate(Enumerations() + 1);
        std::lock_guard lock(m_mutex);
        interfaces.clear();
        m_events.push_back("enumerate");
        ++m_enumerations;
        for (const ScriptedInterface& i : m_interfaces) {
            if (i.presentAt && !i.presentAt(m_enumerations)) continue;
            if (m_enumerationFails && interfaces.size() >= m_listedBeforeFailure) return false;
            interfaces.push_back(i.listed);
        }
        return !m_enumerationFails || interfaces.size() < m_listedBeforeFailure;
    }
    std::string HoldKeyOf(const HidInterfaceInfo& listed) const override {
        {
            std::lock_guard lock(m_mutex);
            if (!m_holdKey.empty()) return m_holdKey;
        }
        return IHidPlatform::HoldKeyOf(listed);
    }
    HidHandle Open(const std::string& node, HidOpenMode mode, HidOpenError* error) override {
        std::lock_guard lock(m_mutex);
        const bool write = mode == HidOpenMode::Write;
        m_events.push_back(std::string(write ? "open W " : "open R ") + node);
        const ScriptedInterface* found = Find(node);
        const HidOpenError failure = found == nullptr
                                         ? HidOpenError::Missing
                                         : (write ? found->writeOpenError : found->readOpenError);
        if (failure != HidOpenError::None) {
            if (error != nullptr) *error = failure;
            return kNoHandle;
        }
        const HidHandle handle = m_nextHandle++;
        m_open.insert(handle);
        m_nodeOf[handle] = node;
        if (!write) m_lastReadHandle = handle;
        return handle;
    }
    void Close(HidHandle handle) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back("close");
        if (m_open.erase(handle) == 0) ++m_violations;
    }
    bool GetAttributes(HidHandle handle, std::uint16_t& vendorId,
                       std::uint16_t& productId) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back("attributes");
        if (m_open.count(handle) == 0) {
            ++m_violations;
            return false;
        }
        const ScriptedInterface* found = Find(m_nodeOf[handle]);
        if (found == nullptr || found->attributesFail) return false;
        vendorId = found->vendorId;
        productId = found->productId;
        return true;
    }
    CStringRequestResult GetIndexedString(HidHandle handle, std::uint32_t index, void*,
                                          std::uint32_t size) override {
        std::lock_guard lock(m_mutex);
        if (m_open.count(handle) == 0) ++m_violations;
        m_stringRequests.push_back({handle, index, size});
        if (m_unsent.kind != HidOpenError::None) return {false, m_unsent};
        const auto node = m_nodeOf.find(handle);
        const ScriptedInterface* target = node != m_nodeOf.end() ? Find(node->second) : nullptr;
        if (target != nullptr && target->switchUnsent.kind != HidOpenError::None) {
            return {false, target->switchUnsent};
        }
        if (index == kSwitchStringIndex) ++m_switchRequests;
        return {true, {}};
    }
    EHidWrite WriteReport(HidHandle handle, const std::uint8_t* report,
                          std::uint32_t timeoutMs) override {
        {
            std::unique_lock hold(m_holdMutex);
            if (m_holdWrites) {
                ++m_writesHeld;
                m_released.wait(hold, [this] { return !m_holdWrites; });
            }
        }
        InsideTransfer(handle);
        std::lock_guard lock(m_mutex);
        Report copy;
        std::copy(report, report + kHidReportSize, copy.begin());
        m_written.push_back(copy);
        m_writeTimeouts.push_back(timeoutMs);
        if (m_writesFail) return m_writesTimeOut ? EHidWrite::TimedOut : EHidWrite::Failed;
        ++m_reportsTaken;
        TakeReportLocked(report);
        return EHidWrite::Written;
    }
    bool ReadReport(HidHandle handle, std::uint8_t* report, std::uint32_t timeoutMs) override {
        InsideTransfer(handle);
        std::unique_lock lock(m_mutex);
        m_readTimeouts.push_back(timeoutMs);
        if (m_input.empty() && m_blockingReads) {
            m_inputReady.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [this] { return !m_input.empty(); });
        }
        if (m_input.empty()) {
            if (m_clock != nullptr) m_clock->Advance(timeoutMs);
            return false;
        }
        std::memcpy(report, m_input.front().data(), kHidReportSize);
        m_input.pop_front();
        return true;
    }
    bool RegisterDeviceNotifications(INotifyTarget* target) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back("register");
        ++m_registerCalls;
        m_registeredTarget = target;
        return m_registrationSucceeds;
    }
    void UnregisterDeviceNotifications() override {
        std::lock_guard lock(m_mutex);
        m_events.push_back("unregister");
        ++m_unregisterCalls;
        m_registeredTarget = nullptr;
    }

private:
    std::function<void(int n)> m_gate;
    // A transfer takes time on a real device: the handle must stay open from its start to its
    // end, with other threads free to run in between.
    void InsideTransfer(HidHandle handle) {
        {
            std::lock_guard lock(m_mutex);
            if (m_open.count(handle) == 0) ++m_violations;
        }
        std::this_thread::yield();
        std::lock_guard lock(m_mutex);
        if (m_open.count(handle) == 0) ++m_violations;
    }

    const ScriptedInterface* Find(const std::string& node) const {
        for (const ScriptedInterface& i : m_interfaces) {
            if (i.listed.node == node) return &i;
        }
        return nullptr;
    }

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
                m_frameTimes.push_back(m_clock != nullptr ? m_clock->NowMs() : 0);
                if (m_responder) QueueInputLocked(m_responder(m_partial));
                m_partial.clear();
            }
        }
    }

    mutable std::mutex m_mutex;
    std::vector<ScriptedInterface> m_interfaces;
    FakeClock* m_clock = nullptr;
    bool m_loads = true;
    bool m_enumerationFails = false;
    std::size_t m_listedBeforeFailure = 0;
    bool m_registrationSucceeds = true;
    bool m_writesFail = false;
    bool m_writesTimeOut = false;
    bool m_blockingReads = false;
    Responder m_responder;
    CUnsentRequest m_unsent;
    std::string m_holdKey;
    std::condition_variable m_inputReady;
    std::deque<Report> m_input;

    mutable std::mutex m_holdMutex;  // guards the three below
    std::condition_variable m_released;
    bool m_holdWrites = false;
    std::size_t m_writesHeld = 0;

    std::vector<std::string> m_events;
    int m_loadCalls = 0;
    int m_enumerations = 0;
    std::set<HidHandle> m_open;
    std::map<HidHandle, std::string> m_nodeOf;
    HidHandle m_nextHandle = 1;
    HidHandle m_lastReadHandle = kNoHandle;
    int m_violations = 0;
    int m_registerCalls = 0;
    int m_unregisterCalls = 0;
    INotifyTarget* m_registeredTarget = nullptr;
    std::vector<StringRequest> m_stringRequests;
    int m_switchRequests = 0;
    std::vector<std::uint32_t> m_readTimeouts;
    std::vector<Report> m_written;
    std::vector<std::uint32_t> m_writeTimeouts;
    std::size_t m_reportsTaken = 0;
    std::vector<Bytes> m_frames;
    std::vector<std::uint32_t> m_frameTimes;
    Bytes m_partial;
    bool m_escaped = false;
    std::size_t m_layoutErrors = 0;
};
