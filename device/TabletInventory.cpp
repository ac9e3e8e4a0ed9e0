#include "device/TabletInventory.h"

#include <vector>

namespace {

// One interface of the snapshot, as far as it can be known without sending anything.
struct CSeenInterface {
    std::string node;
    bool hasIds = false;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::int32_t interfaceNumber = -1;
    ENodeAccess access = ENodeAccess::Open;
    HidOpenError error = HidOpenError::None;
};

// Judged by what enumeration says of it, nothing opened.
CSeenInterface Listed(const HidInterfaceInfo& listed) {
    CSeenInterface seen;
    seen.node = listed.node;
    seen.hasIds = listed.hasIds;
    seen.vendorId = listed.vendorId;
    seen.productId = listed.productId;
    seen.interfaceNumber = listed.interfaceNumber;
    return seen;
}

CSeenInterface Inspect(IHidPlatform& platform, const HidInterfaceInfo& listed) {
    CSeenInterface seen = Listed(listed);
    seen.hasIds = false;
    HidOpenError error = HidOpenError::None;
    const HidHandle handle = platform.Open(listed.node, HidOpenMode::Read, &error);
    if (handle != kNoHandle) {
        seen.hasIds = platform.GetAttributes(handle, seen.vendorId, seen.productId);
        platform.Close(handle);
        return seen;
    }
    seen.access = error == HidOpenError::Denied ? ENodeAccess::Denied : ENodeAccess::Failed;
    seen.error = error;
    // Not opened: the identity enumeration names, if any.
    seen.hasIds = listed.hasIds;
    seen.vendorId = listed.vendorId;
    seen.productId = listed.productId;
    return seen;
}

bool HasIds(const CSeenInterface& seen, const CTabletIdentity& identity) {
    return seen.hasIds && seen.vendorId == identity.vendorId &&
           seen.productId == identity.productId;
}

bool Matches(const CSeenInterface& seen, const CTabletIdentity& identity) {
    return HasIds(seen, identity) &&
           (identity.interfaceNumber < 0 || seen.interfaceNumber == identity.interfaceNumber);
}

// Another interface of the same identity beside this one: the firmware's other interfaces.
bool HasSiblings(const std::vector<CSeenInterface>& all, const CSeenInterface& seen,
                 const CTabletIdentity& identity) {
    for (const CSeenInterface& other : all) {
        if (HasIds(other, identity) && other.interfaceNumber != seen.interfaceNumber) return true;
    }
    return false;
}

CAttachedTablet Entry(const CSeenInterface& seen, std::size_t model, ETabletMode mode) {
    CAttachedTablet tablet;
    tablet.model = model;
    tablet.mode = mode;
    tablet.interfaceNumber = seen.interfaceNumber;
    tablet.node = seen.node;
    tablet.access = seen.access;
    tablet.error = seen.error;
    return tablet;
}

bool SameIds(const CTabletIdentity& a, const CTabletIdentity& b) {
    return a.vendorId == b.vendorId && a.productId == b.productId;
}

}  // namespace

std::vector<CAttachedTablet> ListAttachedTablets(IHidPlatform& platform,
                                                 std::span<const CTabletModel> models) {
    std::vector<HidInterfaceInfo> interfaces;
    (void)platform.EnumerateInterfaces(interfaces);  // what was listed before a failure counts
    std::vector<CSeenInterface> all;
    for (const HidInterfaceInfo& listed : interfaces) all.push_back(Inspect(platform, listed));
    std::vector<CAttachedTablet> tablets;
    for (const CSeenInterface& seen : all) {
        for (std::size_t m = 0; m < models.size(); ++m) {
            const CTabletModel& model = models[m];
            if (Matches(seen, model.bootLoader)) {
                const bool running = HasSiblings(all, seen, model.bootLoader);
                tablets.push_back(
                    Entry(seen, m, running ? ETabletMode::Application : ETabletMode::BootLoader));
                break;
            }
            if (!SameIds(model.application, model.bootLoader) && Matches(seen, model.application)) {
                tablets.push_back(Entry(seen, m, ETabletMode::Application));
                break;
            }
        }
    }
    return tablets;
}

bool FirstTabletInBootLoader(const std::vector<CAttachedTablet>& tablets, std::size_t model) {
    for (const CAttachedTablet& tablet : tablets) {
        if (tablet.model == model) return tablet.mode == ETabletMode::BootLoader;
    }
    return false;
}

bool ApplicationInterfacesPresent(IHidPlatform& platform, const CTabletModel& model,
                                  const std::string& usbPort) {
    std::vector<HidInterfaceInfo> interfaces;
    (void)platform.EnumerateInterfaces(interfaces);
    for (const HidInterfaceInfo& listed : interfaces) {
        if (!usbPort.empty() && listed.usbPort != usbPort) continue;
        const CSeenInterface seen = Listed(listed);
        const std::int32_t bootInterface = model.bootLoader.interfaceNumber;
        bool present = false;
        if (HasIds(seen, model.bootLoader)) {
            present = bootInterface >= 0 && seen.interfaceNumber != bootInterface;
        } else if (!SameIds(model.application, model.bootLoader)) {
            present = HasIds(seen, model.application);
        }
        if (present) return true;
    }
    return false;
}
