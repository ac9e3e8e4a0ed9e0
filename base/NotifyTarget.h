#pragma once
// What the worker thread and the device layer post to the window. Posting is thread-safe and
// carries a copy of the reply data, never a pointer into the engine: the handler may run after
// the next frame has overwritten the engine's receive buffer.

#include <cstdint>

constexpr std::uint32_t kWindowMessageUser = 0x0400;  // first message number free for a program
constexpr std::uint32_t WM_BOOT_REPLY =
    kWindowMessageUser + 1;  // code: the reply's command code 1 to 4
constexpr std::uint32_t WM_BOOT_NOREPLY =
    kWindowMessageUser + 2;  // code: the command given up, 1 to 4

struct BootNotice {
    std::uint32_t message = 0;    // WM_BOOT_REPLY or WM_BOOT_NOREPLY
    std::uint32_t code = 0;       // wParam: the command code
    std::uint16_t dataLen = 0;    // bytes of reply data after the command code (CRC excluded)
    std::uint8_t data[256] = {};  // copy of the reply data (lParam of the original design)
};

// Device-interface notices (arrival and removal of HID interfaces), numbered as the event
// codes of WM_DEVICECHANGE.
constexpr std::uint32_t kDeviceArrival = 0x8000;
constexpr std::uint32_t kDeviceQueryRemove = 0x8001;
constexpr std::uint32_t kDeviceQueryRemoveFailed = 0x8002;
constexpr std::uint32_t kDeviceRemovePending = 0x8003;
constexpr std::uint32_t kDeviceRemoveComplete = 0x8004;
constexpr std::uint32_t kDeviceTypeSpecific = 0x8005;

struct DeviceChangeNotice {
    std::uint32_t event = 0;  // one of the kDevice... codes above
    char path[500] = {};      // interface path, NUL-terminated, cut to 499 characters
};

class INotifyTarget {
public:
    virtual ~INotifyTarget() = default;
    // Both may be called from any thread and must return promptly (they only queue).
    virtual void PostBootNotice(const BootNotice& notice) = 0;
    virtual void PostDeviceChange(const DeviceChangeNotice& notice) = 0;
};
