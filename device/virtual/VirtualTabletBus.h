#pragma once
// CVirtualTabletBus: a virtual USB bus with several virtual tablets of one model, each on a
// port of its own ("1-1", "1-2", ...) with its own flash, mode, faults and timer thread. It lists
// the tablets' interfaces in port order and passes every other operation to the tablet the
// node or handle belongs to. Handles are the bus's own, so two tablets never hand out the same.
//
// Threads: as CVirtualTabletPlatform; the handle table has a mutex of its own, never held
// while a tablet is called.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/virtual/VirtualTabletPlatform.h"

class CVirtualTabletBus final : public IHidPlatform {
public:
    // The most tablets one bus holds.
    static constexpr std::size_t kMaxTablets = 8;

    // Takes the tablets in port order; none of them may be null.
    explicit CVirtualTabletBus(std::vector<std::unique_ptr<CVirtualTabletPlatform>> tablets);
    // The port of tablet `index` (from 0) on a bus of several: "1-1", "1-2", ...
    static std::string PortOf(std::size_t index);

    std::size_t TabletCount() const { return m_tablets.size(); }
    CVirtualTabletPlatform& Tablet(std::size_t index) { return *m_tablets[index]; }

    bool Load() override { return true; }
    bool EnumerateInterfaces(std::vector<HidInterfaceInfo>& interfaces) override;
    std::string HoldKeyOf(const HidInterfaceInfo& listed) const override;
    HidHandle Open(const std::string& node, HidOpenMode mode, HidOpenError* error) override;
    void Close(HidHandle handle) override;
    bool GetAttributes(HidHandle handle, std::uint16_t& vendorId,
                       std::uint16_t& productId) override;
    CStringRequestResult GetIndexedString(HidHandle handle, std::uint32_t index, void* buffer,
                                          std::uint32_t size) override;
    EHidWrite WriteReport(HidHandle handle, const std::uint8_t* report,
                          std::uint32_t timeoutMs) override;
    bool ReadReport(HidHandle handle, std::uint8_t* report, std::uint32_t timeoutMs) override;
    bool RegisterDeviceNotifications(INotifyTarget* target) override;
    void UnregisterDeviceNotifications() override;

private:
    struct CRoute {
        HidHandle bus = kNoHandle;
        CVirtualTabletPlatform* tablet = nullptr;
        HidHandle inner = kNoHandle;
    };
    // The tablet and its own handle behind a handle of the bus; tablet null when unknown.
    CRoute Route(HidHandle handle) const;

    std::vector<std::unique_ptr<CVirtualTabletPlatform>> m_tablets;
    mutable std::mutex m_mutex;
    std::vector<CRoute> m_routes;        // guarded by m_mutex
    HidHandle m_lastHandle = kNoHandle;  // guarded by m_mutex
};
