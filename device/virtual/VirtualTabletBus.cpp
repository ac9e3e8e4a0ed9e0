/*
 * Joins several virtual tablets into one HID platform by routing each call to the tablet that owns
 * the node, port or handle. Open stores a route from a fresh bus handle to the tablet and its
 * inner handle; later calls look that route up, and Close removes it. The mutex guards only the
 * route table and the handle counter, while the tablet list stays as the constructor took it, so
 * routes can keep plain pointers into it.
 */
#include "device/virtual/VirtualTabletBus.h"

#include <algorithm>
#include <utility>

CVirtualTabletBus::CVirtualTabletBus(std::vector<std::unique_ptr<CVirtualTabletPlatform>> tablets)
    : m_tablets(std::move(tablets)) {}

std::string CVirtualTabletBus::PortOf(std::size_t index) {
    return "1-" + std::to_string(index + 1);
}

bool CVirtualTabletBus::EnumerateInterfaces(std::vector<HidInterfaceInfo>& interfaces) {
    interfaces.clear();
    std::vector<HidInterfaceInfo> one;
    for (const auto& tablet : m_tablets) {
        (void)tablet->EnumerateInterfaces(one);
        interfaces.insert(interfaces.end(), one.begin(), one.end());
    }
    return true;
}

std::string CVirtualTabletBus::HoldKeyOf(const HidInterfaceInfo& listed) const {
    for (const auto& tablet : m_tablets) {
        // Listed interfaces are matched by port, so the tablets must have been made with different
        // ports; the first match wins.
        if (tablet->UsbPort() == listed.usbPort) return tablet->HoldKeyOf(listed);
    }
    return {};
}

HidHandle CVirtualTabletBus::Open(const std::string& node, HidOpenMode mode, HidOpenError* error) {
    for (const auto& tablet : m_tablets) {
        if (!tablet->OwnsNode(node)) continue;
        // Called before the lock is taken, so a slow open in one tablet does not hold up calls on
        // other handles. A failure adds no route, and `error` is left to the tablet that owns the
        // node.
        const HidHandle inner = tablet->Open(node, mode, error);
        if (inner == kNoHandle) return kNoHandle;
        std::lock_guard lock(m_mutex);
        // The counter goes up before use and is never turned back, so a closed handle's number is
        // not given to the next open.
        m_routes.push_back(CRoute{++m_lastHandle, tablet.get(), inner});
        return m_lastHandle;
    }
    if (error != nullptr) *error = HidOpenError::Missing;
    return kNoHandle;
}

CVirtualTabletBus::CRoute CVirtualTabletBus::Route(HidHandle handle) const {
    std::lock_guard lock(m_mutex);
    for (const CRoute& route : m_routes) {
        // Returns a copy, because a reference into the vector could dangle once the lock is gone
        // and another thread opens or closes a handle.
        if (route.bus == handle) return route;
    }
    return {};
}

void CVirtualTabletBus::Close(HidHandle handle) {
    CRoute route;
    {
        std::lock_guard lock(m_mutex);
        const auto at = std::find_if(m_routes.begin(), m_routes.end(),
                                     [handle](const CRoute& r) { return r.bus == handle; });
        if (at == m_routes.end()) return;
        route = *at;
        // The route goes before the tablet is called, so a second Close of the same handle finds
        // nothing and returns.
        m_routes.erase(at);
    }
    route.tablet->Close(route.inner);
}

bool CVirtualTabletBus::GetAttributes(HidHandle handle, std::uint16_t& vendorId,
                                      std::uint16_t& productId) {
    const CRoute route = Route(handle);
    return route.tablet != nullptr && route.tablet->GetAttributes(route.inner, vendorId, productId);
}

CStringRequestResult CVirtualTabletBus::GetIndexedString(HidHandle handle, std::uint32_t index,
                                                         void* buffer, std::uint32_t size) {
    const CRoute route = Route(handle);
    if (route.tablet == nullptr) return {};
    return route.tablet->GetIndexedString(route.inner, index, buffer, size);
}

EHidWrite CVirtualTabletBus::WriteReport(HidHandle handle, const std::uint8_t* report,
                                         std::uint32_t timeoutMs) {
    const CRoute route = Route(handle);
    if (route.tablet == nullptr) return EHidWrite::Failed;
    return route.tablet->WriteReport(route.inner, report, timeoutMs);
}

bool CVirtualTabletBus::ReadReport(HidHandle handle, std::uint8_t* report,
                                   std::uint32_t timeoutMs) {
    const CRoute route = Route(handle);
    return route.tablet != nullptr && route.tablet->ReadReport(route.inner, report, timeoutMs);
}

bool CVirtualTabletBus::RegisterDeviceNotifications(INotifyTarget* target) {
    bool all = true;
    // The call stands left of `&&` so that it is made for each tablet even after one has failed;
    // the other way round, the first failure would leave the rest unregistered.
    for (const auto& tablet : m_tablets) all = tablet->RegisterDeviceNotifications(target) && all;
    return all;
}

void CVirtualTabletBus::UnregisterDeviceNotifications() {
    for (const auto& tablet : m_tablets) tablet->UnregisterDeviceNotifications();
}
