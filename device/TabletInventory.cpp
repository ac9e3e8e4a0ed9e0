#include "device/TabletInventory.h"

#include "device/InterfacePath.h"

namespace {

// One interface of the snapshot, as far as it can be known without sending anything.
struct CSeenInterface {
    std::string path;
    bool hasIds = false;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::int32_t interfaceNumber = -1;
    ENodeAccess access = ENodeAccess::Open;
    HidOpenError error = HidOpenError::None;
};

CSeenInterface Inspect(IHidPlatform& platform, const std::string& path) {
    CSeenInterface seen;
    seen.path = path;
    seen.interfaceNumber = PathInterfaceNumber(path);
    HidOpenError error = HidOpenError::None;
    const HidHandle handle = platform.Open(path, HidOpenMode::Read, &error);
    if (handle != kNoHandle) {
        seen.hasIds = platform.GetAttributes(handle, seen.vendorId, seen.productId);
        platform.Close(handle);
        return seen;
    }
    seen.access = error == HidOpenError::Denied ? ENodeAccess::Denied : ENodeAccess::Failed;
    seen.error = error;
    seen.hasIds = ParsePathIds(path, seen.vendorId, seen.productId);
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
    tablet.path = seen.path;
    tablet.node = PathNode(seen.path);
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
    std::vector<CSeenInterface> all;
    if (platform.BeginEnumeration()) {
        std::string path;
        for (std::uint32_t index = 0; platform.GetInterfacePath(index, path); ++index) {
            all.push_back(Inspect(platform, path));
        }
        platform.EndEnumeration();
    }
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
    if (!platform.BeginEnumeration()) return false;
    bool present = false;
    std::string path;
    for (std::uint32_t index = 0; !present && platform.GetInterfacePath(index, path); ++index) {
        if (!usbPort.empty() && platform.UsbPortOf(path) != usbPort) continue;
        CSeenInterface seen;
        seen.hasIds = ParsePathIds(path, seen.vendorId, seen.productId);
        seen.interfaceNumber = PathInterfaceNumber(path);
        const std::int32_t bootInterface = model.bootLoader.interfaceNumber;
        if (HasIds(seen, model.bootLoader)) {
            present = bootInterface >= 0 && seen.interfaceNumber != bootInterface;
        } else if (!SameIds(model.application, model.bootLoader)) {
            present = HasIds(seen, model.application);
        }
    }
    platform.EndEnumeration();
    return present;
}
