#pragma once
// The operating-system operations that CHidDevice needs, and nothing more. CHidDevice keeps all
// matching, report layout, time-out and state logic; an implementation only moves bytes.
// Implementations: device/linux (hidraw, sysfs, usbfs, uevents), device/virtual (the virtual
// tablet), and test fakes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class INotifyTarget;

using HidHandle = std::intptr_t;
constexpr HidHandle kNoHandle = 0;

// Report layout, the same in both directions: report ID 0, then 64 data bytes.
constexpr std::size_t kHidReportSize = 65;
constexpr std::size_t kHidReportDataSize = 64;

// Why an open or a request failed, in the seam's own terms: each platform maps its error codes
// onto these.
enum class HidOpenError : std::uint8_t {
    None,
    Denied,   // the system refuses access (no rights, or another program holds the interface)
    Missing,  // no such interface (any more)
    Busy,     // in use, or too many handles open
    Other,
};

// A short text for traces and messages ("permission denied", ...).
const char* HidOpenErrorText(HidOpenError error);

// A request that never left for the device: the node or resource it needed, why in the seam's
// terms, and the system's own words for it ("Permission denied"). kind None: nothing of the
// kind happened.
struct CUnsentRequest {
    std::string node;
    HidOpenError kind = HidOpenError::None;
    std::string reason;
};

// What became of a string request (GetIndexedString): whether the device answered, and if the
// request never left for the device, why. A request that went out and got no answer, as from a
// tablet restarting on it, is not answered and has unsent.kind None.
struct CStringRequestResult {
    bool answered = false;
    CUnsentRequest unsent;

    explicit operator bool() const { return answered; }
};

// What became of one report handed to WriteReport.
enum class EHidWrite : std::uint8_t {
    Written,   // the device took it
    TimedOut,  // not taken within the time-out (it may still be under way in the system)
    Failed,    // refused: a closed handle, a device that has gone, an error of the system
};

// One HID interface as enumeration lists it: everything the search and the inventory judge it
// by, without opening it.
struct HidInterfaceInfo {
    std::string node;  // what Open takes, and what the platform's device notices name
    bool hasIds = false;
    std::uint16_t vendorId = 0;  // with productId: the USB identity, when hasIds
    std::uint16_t productId = 0;
    // The interface number; -1 when unknown. A device with one interface only is interface 0.
    std::int32_t interfaceNumber = -1;
    // The place of the USB device on the bus (on Linux the sysfs name of its port, "1-2.3"; on
    // Windows its location path): the same for every interface of the device, in application
    // mode and in its boot loader, as long as it stays plugged in there. Empty when the
    // platform cannot tell.
    std::string usbPort;

    bool operator==(const HidInterfaceInfo&) const = default;
};

enum class HidOpenMode {
    Write,  // blocking handle, used only for writing reports
    Read,   // second handle to the same interface, read with a time-out; also attributes, strings
};

class IHidPlatform {
public:
    virtual ~IHidPlatform() = default;

    // Loads whatever the platform needs for HID access (done once, when CHidDevice is built).
    // False: HID access is unavailable and every search finds nothing.
    virtual bool Load() = 0;

    // Lists the HID interfaces present now, in the platform's order. False: enumeration failed
    // (interfaces then holds those listed before the failure, if any).
    virtual bool EnumerateInterfaces(std::vector<HidInterfaceInfo>& interfaces) = 0;
    // What every Mendrix on this machine calls the tablet behind an interface, so that only one
    // of them updates it at a time (system/TabletHold.h): its USB port, which outlasts the
    // restart into the boot loader where the device node does not. Empty: nothing is shared
    // that a hold could name.
    virtual std::string HoldKeyOf(const HidInterfaceInfo& listed) const {
        return listed.usbPort.empty() ? std::string() : "usb-port " + listed.usbPort;
    }

    // Opens the interface. kNoHandle on failure; *error (if given) then says why.
    virtual HidHandle Open(const std::string& node, HidOpenMode mode, HidOpenError* error) = 0;
    virtual void Close(HidHandle handle) = 0;

    // The device's 16-bit USB vendor and product ID.
    virtual bool GetAttributes(HidHandle handle, std::uint16_t& vendorId,
                               std::uint16_t& productId) = 0;
    // Sends the USB request for string descriptor `index` to the device and waits for it. The
    // result says whether it was answered and, when it could not even be sent (a device node it
    // needs could not be opened), why; platforms that cannot tell leave unsent empty.
    [[nodiscard]] virtual CStringRequestResult GetIndexedString(HidHandle handle,
                                                                std::uint32_t index, void* buffer,
                                                                std::uint32_t size) = 0;

    // Writes one 65-byte report (byte 0 the report ID). Returns within timeoutMs (the system's
    // scheduling aside): a write the device has not taken by then is TimedOut, whatever the
    // system still does with it.
    [[nodiscard]] virtual EHidWrite WriteReport(HidHandle handle, const std::uint8_t* report,
                                                std::uint32_t timeoutMs) = 0;
    // Reads one 65-byte report (byte 0 the report ID) within timeoutMs. False on time-out or
    // failure; a report that arrives after the time-out stays queued for the next read.
    virtual bool ReadReport(HidHandle handle, std::uint8_t* report, std::uint32_t timeoutMs) = 0;

    // Delivers arrival and removal notices of HID interfaces to the target until unregistered.
    virtual bool RegisterDeviceNotifications(INotifyTarget* target) = 0;
    virtual void UnregisterDeviceNotifications() = 0;
};
