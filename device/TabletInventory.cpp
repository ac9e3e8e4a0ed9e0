/*
 * Works out which tablets are attached, at which ports and in which mode, by comparing a snapshot
 * of the HID interfaces with the identities of the known models. ListAttachedTablets opens each
 * interface to read its IDs and learn whether it is accessible; TabletPorts and
 * ApplicationInterfacesPresent go by enumeration alone. The full snapshot is gathered before
 * anything is judged, because the mode of one interface can depend on the others at its port. The
 * boot-loader queries at the end only read a list made earlier and do not touch the bus.
 */
#include "device/TabletInventory.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace {

// One interface of the snapshot, as far as it can be known without sending anything.
struct CSeenInterface {
    std::string node;
    bool hasIds = false;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::int32_t interfaceNumber = -1;
    std::string usbPort;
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
    seen.usbPort = listed.usbPort;
    return seen;
}

// Prefers the IDs the device itself reports to those enumeration named. The handle is closed again
// before returning, so the inventory holds no interface open.
CSeenInterface Inspect(IHidPlatform& platform, const HidInterfaceInfo& listed) {
    CSeenInterface seen = Listed(listed);
    seen.hasIds = false;
    HidOpenError error = HidOpenError::None;
    const HidHandle handle = platform.Open(listed.node, HidOpenMode::Read, &error);
    if (handle != kNoHandle) {
        // If the attributes cannot be read, hasIds stays false and the interface matches no model,
        // even when enumeration named an identity.
        seen.hasIds = platform.GetAttributes(handle, seen.vendorId, seen.productId);
        platform.Close(handle);
        return seen;
    }
    seen.access = error == HidOpenError::Denied ? ENodeAccess::Denied : ENodeAccess::Failed;
    seen.error = error;
    // Not opened: the identity enumeration names, if any.
    seen.hasIds = listed.hasIds;
    // Keeping the listed identity lets a tablet that refused access still appear in the inventory,
    // with the reason in its entry.
    seen.vendorId = listed.vendorId;
    seen.productId = listed.productId;
    return seen;
}

bool HasIds(const CSeenInterface& seen, const CTabletIdentity& identity) {
    return seen.hasIds && seen.vendorId == identity.vendorId &&
           seen.productId == identity.productId;
}

// A negative number in the identity accepts any interface. An interface whose own number is
// unknown (-1) does not match an identity that asks for interface 0.
bool Matches(const CSeenInterface& seen, const CTabletIdentity& identity) {
    return HasIds(seen, identity) &&
           (identity.interfaceNumber < 0 || seen.interfaceNumber == identity.interfaceNumber);
}

// Another interface of the same identity beside this one, on the same port: the firmware's
// other interfaces.
bool HasSiblings(const std::vector<CSeenInterface>& all, const CSeenInterface& seen,
                 const CTabletIdentity& identity) {
    for (const CSeenInterface& other : all) {
        // Two empty ports compare equal: where the platform cannot tell ports, interfaces of one
        // identity count as belonging together.
        if (other.usbPort != seen.usbPort) continue;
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
    tablet.usbPort = seen.usbPort;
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
        // Models are tried in order and the first match ends the loop, so an interface yields at
        // most one entry.
        for (std::size_t m = 0; m < models.size(); ++m) {
            const CTabletModel& model = models[m];
            if (Matches(seen, model.bootLoader)) {
                // Boot loader and application may share their IDs; then the neighbours decide.
                // With boot-loader interface 0, a port listing interfaces 0 and 1 is in
                // application mode, and one listing only 0 is in the boot loader.
                const bool running = HasSiblings(all, seen, model.bootLoader);
                tablets.push_back(
                    Entry(seen, m, running ? ETabletMode::Application : ETabletMode::BootLoader));
                break;
            }
            // With shared IDs the application was already judged through the boot-loader interface
            // above; matching again here could list the same tablet twice.
            if (!SameIds(model.application, model.bootLoader) && Matches(seen, model.application)) {
                tablets.push_back(Entry(seen, m, ETabletMode::Application));
                break;
            }
        }
    }
    return tablets;
}

std::vector<std::string> TabletPorts(IHidPlatform& platform, const CTabletModel& model) {
    std::vector<HidInterfaceInfo> interfaces;
    (void)platform.EnumerateInterfaces(interfaces);
    std::vector<std::string> ports;
    for (const HidInterfaceInfo& listed : interfaces) {
        if (listed.usbPort.empty()) continue;
        const CSeenInterface seen = Listed(listed);
        // The boot loader must match by interface number too, while any interface with the
        // application's IDs is enough to name the port.
        if (!Matches(seen, model.bootLoader) && !HasIds(seen, model.application)) continue;
        if (std::find(ports.begin(), ports.end(), listed.usbPort) == ports.end()) {
            ports.push_back(listed.usbPort);
        }
    }
    std::sort(ports.begin(), ports.end(), PortBefore);
    return ports;
}

// Orders ports with digit runs compared as numbers: "1-2" comes before "1-10", where plain text
// order would put "1-10" first. It must stay a strict order, since std::sort relies on it.
bool PortBefore(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t ei = i;
            std::size_t ej = j;
            while (ei < a.size() && digit(a[ei])) ++ei;
            while (ej < b.size() && digit(b[ej])) ++ej;
            // Leading zeros aside, the longer run of digits is the greater number.
            std::string_view na(a.data() + i, ei - i);
            std::string_view nb(b.data() + j, ej - j);
            while (na.size() > 1 && na.front() == '0') na.remove_prefix(1);
            while (nb.size() > 1 && nb.front() == '0') nb.remove_prefix(1);
            // The runs are compared as text and never converted, so a long one cannot overflow. At
            // equal length, text order is numeric order.
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    // One port is the beginning of the other, and the shorter goes first: "1-2" before "1-2.3".
    if (i < a.size() || j < b.size()) return j < b.size();
    return a < b;  // equal by number ("01" and "1"): by text, so that the order is strict
}

// The first entry with this model and port decides. False also results when there is no such
// entry, so it does not prove application mode.
bool TabletInBootLoader(const std::vector<CAttachedTablet>& tablets, std::size_t model,
                        const std::string& usbPort) {
    if (usbPort.empty()) return FirstTabletInBootLoader(tablets, model);
    for (const CAttachedTablet& tablet : tablets) {
        if (tablet.model == model && tablet.usbPort == usbPort) {
            return tablet.mode == ETabletMode::BootLoader;
        }
    }
    return false;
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
        // An empty port widens the question to the whole bus.
        if (!usbPort.empty() && listed.usbPort != usbPort) continue;
        const CSeenInterface seen = Listed(listed);
        const std::int32_t bootInterface = model.bootLoader.interfaceNumber;
        bool present = false;
        if (HasIds(seen, model.bootLoader)) {
            // With the boot loader's IDs, only a different interface number points to the
            // application: for boot-loader interface 0, interface 1 counts and 0 does not. If the
            // model accepts any interface (a negative number), the two cannot be told apart and
            // nothing counts.
            present = bootInterface >= 0 && seen.interfaceNumber != bootInterface;
        } else if (!SameIds(model.application, model.bootLoader)) {
            // The application has IDs of its own here, so they settle it whatever the interface
            // number.
            present = HasIds(seen, model.application);
        }
        if (present) return true;
    }
    return false;
}
