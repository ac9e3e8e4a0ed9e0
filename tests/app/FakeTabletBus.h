#pragma once
// A scripted bus for the update workflow: each interface is present at some enumerations and
// not at others (the tablet leaves the bus when it restarts in its boot loader and comes back
// later, or never), may refuse to open, and counts the switch requests it receives. Reads find
// nothing and wait out their time-out on a condition, so a worker started against the bus stays
// idle and cheap. Thread-safe.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "device/HidPlatform.h"

struct FakeBusNode {
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    HidOpenError openError = HidOpenError::None;  // of every open; None: opens
    // Whether the node is on the bus at enumeration number n (1 for the first search).
    std::function<bool(int n)> presentAt = [](int) { return true; };
};

class FakeTabletBus final : public IHidPlatform {
public:
    explicit FakeTabletBus(std::vector<FakeBusNode> nodes) : m_nodes(std::move(nodes)) {}

    int Enumerations() const {
        std::lock_guard lock(m_mutex);
        return m_enumerations;
    }
    int SwitchRequests() const {
        std::lock_guard lock(m_mutex);
        return m_switchRequests;
    }
    int ReportsWritten() const {
        std::lock_guard lock(m_mutex);
        return m_reportsWritten;
    }
    // Every write fails from now on (as to a tablet that has left the bus).
    void SetWritesFail(bool fail) {
        std::lock_guard lock(m_mutex);
        m_writesFail = fail;
    }

    // Switch requests never leave from now on: `node` cannot be opened, with `error`.
    void SetSwitchNotSent(std::string node, int error) {
        std::lock_guard lock(m_mutex);
        m_unsent = {std::move(node), error};
    }

    // Every enumeration calls `gate` first, outside the bus's lock (a test holds it there to
    // show that nothing else waits for it). Before the first enumeration.
    void SetEnumerationGate(std::function<void(int n)> gate) { m_gate = std::move(gate); }

    bool Load() override { return true; }
    bool BeginEnumeration() override {
        if (m_gate) m_gate(Enumerations() + 1);
        std::lock_guard lock(m_mutex);
        ++m_enumerations;
        m_snapshot.clear();
        for (const FakeBusNode& node : m_nodes) {
            if (node.presentAt(m_enumerations)) m_snapshot.push_back(&node);
        }
        return true;
    }
    bool GetInterfacePath(std::uint32_t index, std::string& path) override {
        std::lock_guard lock(m_mutex);
        if (index >= m_snapshot.size()) return false;
        path = m_snapshot[index]->path;
        return true;
    }
    void EndEnumeration() override {}
    HidHandle Open(const std::string& path, HidOpenMode, HidOpenError* error) override {
        std::lock_guard lock(m_mutex);
        for (const FakeBusNode& node : m_nodes) {
            if (node.path != path) continue;
            if (node.openError != HidOpenError::None) {
                if (error != nullptr) *error = node.openError;
                return kNoHandle;
            }
            m_nodeOf[++m_lastHandle] = &node;
            return m_lastHandle;
        }
        if (error != nullptr) *error = HidOpenError::Missing;
        return kNoHandle;
    }
    void Close(HidHandle handle) override {
        std::lock_guard lock(m_mutex);
        m_nodeOf.erase(handle);
    }
    bool GetAttributes(HidHandle handle, std::uint16_t& vendorId,
                       std::uint16_t& productId) override {
        std::lock_guard lock(m_mutex);
        const auto it = m_nodeOf.find(handle);
        if (it == m_nodeOf.end()) return false;
        vendorId = it->second->vendorId;
        productId = it->second->productId;
        return true;
    }
    bool GetIndexedString(HidHandle, std::uint32_t index, void*, std::uint32_t) override {
        std::lock_guard lock(m_mutex);
        if (m_unsent.error != 0) return false;
        if (index == 200) ++m_switchRequests;
        return true;
    }
    CUnsentRequest LastUnsentRequest() const override {
        std::lock_guard lock(m_mutex);
        return m_unsent;
    }
    bool WriteReport(HidHandle, const std::uint8_t*, std::uint32_t) override {
        std::lock_guard lock(m_mutex);
        if (m_writesFail) return false;
        ++m_reportsWritten;
        return true;
    }
    bool ReadReport(HidHandle, std::uint8_t*, std::uint32_t timeoutMs) override {
        std::unique_lock lock(m_mutex);
        m_never.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return false; });
        return false;
    }
    // Every interface belongs to one tablet that programs know by `key` (empty: by nothing).
    void SetHoldKey(std::string key) {
        std::lock_guard lock(m_mutex);
        m_holdKey = std::move(key);
    }
    std::string HoldKeyOf(const std::string&) const override {
        std::lock_guard lock(m_mutex);
        return m_holdKey;
    }
    bool RegisterDeviceNotifications(INotifyTarget*) override { return true; }
    void UnregisterDeviceNotifications() override {}

private:
    const std::vector<FakeBusNode> m_nodes;
    std::function<void(int n)> m_gate;
    mutable std::mutex m_mutex;
    std::condition_variable m_never;  // nothing ever arrives
    std::vector<const FakeBusNode*> m_snapshot;
    std::map<HidHandle, const FakeBusNode*> m_nodeOf;
    HidHandle m_lastHandle = 0;
    int m_enumerations = 0;
    int m_switchRequests = 0;
    int m_reportsWritten = 0;
    bool m_writesFail = false;
    CUnsentRequest m_unsent;
    std::string m_holdKey;
};
