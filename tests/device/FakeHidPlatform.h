#pragma once
// A scripted IHidPlatform: a list of interfaces with their IDs and open outcomes, queued input
// reports, and a record of every call, so that tests can see exactly what CHidDevice asked of
// the operating system. Thread-safe; every read or write on a handle that is not open is counted
// as a violation.

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "device/HidPlatform.h"

struct FakeInterface {
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    HidOpenError writeOpenError = HidOpenError::None;  // of the Write open; None: opens
    HidOpenError readOpenError = HidOpenError::None;   // of the Read open; None: opens
    bool attributesFail = false;
};

using Report = std::array<std::uint8_t, kHidReportSize>;

class FakeHidPlatform : public IHidPlatform {
public:
    // Inputs of the script.
    bool m_loads = true;
    bool m_enumerationStarts = true;
    std::uint32_t m_enumerationErrorAt = UINT32_MAX;  // GetInterfacePath fails from this index
    bool m_registrationSucceeds = true;
    bool m_writesSucceed = true;
    // A failed write failed by its time-out (WriteTimedOut).
    bool m_writesTimeOut = false;
    std::vector<FakeInterface> m_interfaces;

    // The record of calls. Read these only while no other thread uses the fake.
    int m_loadCalls = 0;
    int m_beginCalls = 0;
    int m_endCalls = 0;
    std::vector<std::uint32_t> m_pathsAsked;
    std::vector<std::string> m_events;  // "open W path", "close", "register", "unregister", ...
    std::vector<Report> m_written;
    std::vector<std::uint32_t> m_writeTimeouts;
    std::vector<std::uint32_t> m_readTimeouts;
    std::vector<std::uint32_t> m_stringIndexes;
    std::vector<std::uint32_t> m_stringSizes;
    std::vector<HidHandle> m_stringHandles;
    INotifyTarget* m_registeredTarget = nullptr;
    int m_registerCalls = 0;
    int m_unregisterCalls = 0;
    int m_violations = 0;

    void QueueInput(const Report& report) {
        std::lock_guard lock(m_mutex);
        m_input.push_back(report);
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
    std::size_t ReadCalls() const {
        std::lock_guard lock(m_mutex);
        return m_readTimeouts.size();
    }
    std::size_t WriteCalls() const {
        std::lock_guard lock(m_mutex);
        return m_written.size();
    }

    bool Load() override {
        ++m_loadCalls;
        return m_loads;
    }
    bool BeginEnumeration() override {
        std::lock_guard lock(m_mutex);
        m_events.push_back("begin");
        if (!m_enumerationStarts) return false;
        ++m_beginCalls;
        return true;
    }
    bool GetInterfacePath(std::uint32_t index, std::string& path) override {
        std::lock_guard lock(m_mutex);
        m_pathsAsked.push_back(index);
        if (index >= m_enumerationErrorAt || index >= m_interfaces.size()) return false;
        path = m_interfaces[index].path;
        return true;
    }
    void EndEnumeration() override {
        std::lock_guard lock(m_mutex);
        m_events.push_back("end");
        ++m_endCalls;
    }
    HidHandle Open(const std::string& path, HidOpenMode mode, HidOpenError* error) override {
        std::lock_guard lock(m_mutex);
        const bool write = mode == HidOpenMode::Write;
        m_events.push_back(std::string(write ? "open W " : "open R ") + path);
        const FakeInterface* found = Find(path);
        const HidOpenError failure = found == nullptr
                                         ? HidOpenError::Missing
                                         : (write ? found->writeOpenError : found->readOpenError);
        if (failure != HidOpenError::None) {
            if (error != nullptr) *error = failure;
            return kNoHandle;
        }
        const HidHandle handle = m_nextHandle++;
        m_open.insert(handle);
        m_pathOf[handle] = path;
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
        const FakeInterface* found = Find(m_pathOf[handle]);
        if (found == nullptr || found->attributesFail) return false;
        vendorId = found->vendorId;
        productId = found->productId;
        return true;
    }
    bool GetIndexedString(HidHandle handle, std::uint32_t index, void*,
                          std::uint32_t size) override {
        std::lock_guard lock(m_mutex);
        if (m_open.count(handle) == 0) ++m_violations;
        m_stringHandles.push_back(handle);
        m_stringIndexes.push_back(index);
        m_stringSizes.push_back(size);
        return true;
    }
    bool WriteReport(HidHandle handle, const std::uint8_t* report,
                     std::uint32_t timeoutMs) override {
        InsideTransfer(handle);
        std::lock_guard lock(m_mutex);
        Report copy;
        std::copy(report, report + kHidReportSize, copy.begin());
        m_written.push_back(copy);
        m_writeTimeouts.push_back(timeoutMs);
        return m_writesSucceed;
    }
    bool WriteTimedOut(HidHandle) const override {
        std::lock_guard lock(m_mutex);
        return !m_writesSucceed && m_writesTimeOut;
    }
    bool ReadReport(HidHandle handle, std::uint8_t* report, std::uint32_t timeoutMs) override {
        InsideTransfer(handle);
        std::lock_guard lock(m_mutex);
        m_readTimeouts.push_back(timeoutMs);
        if (m_input.empty()) return false;  // the time-out, without waiting it out
        std::copy(m_input.front().begin(), m_input.front().end(), report);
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

    const FakeInterface* Find(const std::string& path) const {
        for (const FakeInterface& i : m_interfaces) {
            if (i.path == path) return &i;
        }
        return nullptr;
    }

    mutable std::mutex m_mutex;
    std::set<HidHandle> m_open;
    std::map<HidHandle, std::string> m_pathOf;
    std::deque<Report> m_input;
    HidHandle m_nextHandle = 1;
    HidHandle m_lastReadHandle = kNoHandle;
};
