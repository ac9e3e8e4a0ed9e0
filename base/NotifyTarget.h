#pragma once
// What the worker thread and the device layer post to the window. Posting is thread-safe and
// carries a copy of the reply data, never a pointer into the engine: the handler may run after
// the next frame has overwritten the engine's receive buffer. The kinds are plain enums; only a
// window that travels by window messages numbers them (the Win32 dialog posts boot notices as
// WM_BOOT_REPLY and WM_BOOT_NOREPLY, and the Windows device layer reads WM_DEVICECHANGE codes).

#include <cstdint>

enum class BootNoticeKind : std::uint8_t {
    None,     // nothing to post
    Reply,    // code: the reply's command code 1 to 4
    NoReply,  // code: the command given up, 1 to 4
    // News for the window thread waits in a queue the receiver keeps itself (the result of a
    // step done on another thread): the notice only wakes the window thread to fetch it, in
    // the order the news was queued. code and data are unused.
    Wake,
};

struct BootNotice {
    BootNoticeKind kind = BootNoticeKind::None;
    // Reply and NoReply: the connection of the worker that posted it (CBootEngine::Connection),
    // so that a notice posted before a reconnect, or by the worker of an ended press, is known
    // for what it is when it arrives. 0: not a worker's notice.
    std::uint32_t connection = 0;
    std::uint32_t code = 0;       // the command code
    std::uint16_t dataLen = 0;    // bytes of reply data after the command code (CRC excluded)
    std::uint8_t data[256] = {};  // copy of the reply data
};

// What happened to a HID interface. Linux and the virtual tablet know arrival and removal; the
// system of Windows may also tell of the steps of a removal it is asked for.
enum class DeviceEvent : std::uint8_t {
    Arrival,            // the interface has come
    QueryRemove,        // the system asks whether it may be removed
    QueryRemoveFailed,  // that removal was refused
    RemovePending,      // it is about to go
    RemoveComplete,     // it has gone
    TypeSpecific,       // a notice particular to the kind of device
};

// A short name for traces and the debug channel ("arrival", "remove-complete", ...).
constexpr const char* DeviceEventName(DeviceEvent event) {
    switch (event) {
        case DeviceEvent::Arrival:
            return "arrival";
        case DeviceEvent::QueryRemove:
            return "query-remove";
        case DeviceEvent::QueryRemoveFailed:
            return "query-remove-failed";
        case DeviceEvent::RemovePending:
            return "remove-pending";
        case DeviceEvent::RemoveComplete:
            return "remove-complete";
        case DeviceEvent::TypeSpecific:
            return "type-specific";
    }
    return "other";
}

struct DeviceChangeNotice {
    DeviceEvent event = DeviceEvent::Arrival;
    char path[500] = {};  // interface path, NUL-terminated, cut to 499 characters
};

class INotifyTarget {
public:
    virtual ~INotifyTarget() = default;
    // Both may be called from any thread and must return promptly (they only queue).
    virtual void PostBootNotice(const BootNotice& notice) = 0;
    virtual void PostDeviceChange(const DeviceChangeNotice& notice) = 0;
};
