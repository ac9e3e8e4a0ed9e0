#pragma once
// The tablets of the configured models that are attached now, as `Mendrix --list` shows them.
// Only enumerates, opens, reads the USB identity and closes: nothing is sent to a tablet.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "device/HidPlatform.h"

struct CTabletIdentity {
    std::int32_t vendorId = 0;
    std::int32_t productId = 0;
    std::int32_t interfaceNumber = -1;  // negative: any interface
};

// One configured model: the tablet running its firmware and the tablet in its boot loader.
struct CTabletModel {
    CTabletIdentity application;
    CTabletIdentity bootLoader;
};

enum class ETabletMode : std::uint8_t { Application, BootLoader };

enum class ENodeAccess : std::uint8_t {
    Open,    // this user may open it
    Denied,  // the system refused for lack of rights
    Failed,  // it could not be opened for another reason
};

struct CAttachedTablet {
    std::size_t model = 0;  // index into the models given
    ETabletMode mode = ETabletMode::Application;
    std::int32_t interfaceNumber = -1;
    std::string node;     // the interface's node (HidInterfaceInfo::node), for the user
    std::string usbPort;  // where the tablet is plugged in (HidInterfaceInfo::usbPort); may be ""
    ENodeAccess access = ENodeAccess::Open;
    HidOpenError error = HidOpenError::None;  // why it did not open
};

// Every interface that a model's program talks to (the search's identity), one per tablet, in
// enumeration order.
//
// In its boot loader a tablet shows that one interface only; running its firmware it shows
// others beside it with the same identity. A tablet counts as running its firmware when an
// interface with its identity and another interface number is present, or when it shows the
// model's own identity (for tablets that change it in their boot loader). An interface that
// cannot be opened is judged by the identity enumeration names, and left out when it names none.
[[nodiscard]] std::vector<CAttachedTablet> ListAttachedTablets(
    IHidPlatform& platform, std::span<const CTabletModel> models);

// The USB ports of the tablets of `model` on the bus now, each once, in port order: where an
// interface with the model's identity (application or boot loader) is listed. Judged by the
// identity enumeration names; nothing is opened or sent. Interfaces without a port are left out.
[[nodiscard]] std::vector<std::string> TabletPorts(IHidPlatform& platform,
                                                   const CTabletModel& model);
// Port order: "1-2" before "1-10" and "1-2.3"; the parts between the dots and dashes compare as
// numbers where both are numbers.
[[nodiscard]] bool PortBefore(const std::string& a, const std::string& b);

// Whether the first tablet found for `model` is in its boot loader.
[[nodiscard]] bool FirstTabletInBootLoader(const std::vector<CAttachedTablet>& tablets,
                                           std::size_t model);
// Whether the tablet of `model` at `usbPort` is in its boot loader ("": the first tablet found).
[[nodiscard]] bool TabletInBootLoader(const std::vector<CAttachedTablet>& tablets,
                                      std::size_t model, const std::string& usbPort);

// Whether an interface of `model` running its firmware is on the bus: one with the boot-loader
// identity and another interface number than the boot loader's, or one with the model's own
// identity when that differs. Only interfaces at `usbPort` count, unless it is empty. Judged by
// the identity enumeration names; nothing is opened or sent. A tablet that was asked to restart in
// its boot loader has left application mode only once this is false.
[[nodiscard]] bool ApplicationInterfacesPresent(IHidPlatform& platform, const CTabletModel& model,
                                                const std::string& usbPort);
