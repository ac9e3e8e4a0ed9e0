#pragma once
// CBootEngine drives the boot-loader protocol: it composes the five commands as frames, hands
// them to the HID device, retransmits on time-out, gives up after its tries, and runs the
// worker thread that decodes replies and reports them to the window.
//
// Threads: the window thread queues commands, loads the image and reads the progress; the
// worker thread receives, decodes, transmits. One engine mutex covers QueueCommand, the image
// operations and each worker pass except its read wait.

#include <cstdint>
#include <mutex>
#include <thread>

#include "device/HidDevice.h"
#include "image/HexSource.h"
#include "protocol/Clock.h"
#include "protocol/FrameCodec.h"
#include "protocol/NotifyTarget.h"

enum BootCommand : std::uint8_t {
    READ_BOOT_INFO = 1,
    ERASE_FLASH = 2,
    PROGRAM_FLASH = 3,
    READ_CRC = 4,
    RUN_APPLICATION = 5,
};

class CBootEngine {
public:
    CBootEngine(IHidPlatform& platform, IClock& clock);
    ~CBootEngine();
    CBootEngine(const CBootEngine&) = delete;
    CBootEngine& operator=(const CBootEngine&) = delete;

    // Composes a command into m_frame and arms its tries; sends nothing itself.
    bool QueueCommand(std::uint8_t command, std::uint16_t tries, std::uint16_t timeoutMs);
    // The transmit scheduler; the worker calls it once per pass.
    void ServiceTransmit();
    // Transmissions made out of tries, or hex lines placed into frames out of all lines.
    // Writes nothing before any command was queued.
    void GetProgress(std::int32_t& done, std::int32_t& total);

    void StartWorker(INotifyTarget* window);
    void StopWorker();

    // The image operations of the window thread, under the engine's lock.
    bool LoadProductImage(std::int32_t vendorId, std::int32_t productId,
                          std::int32_t interfaceNumber);
    void GetImageInfo(std::uint32_t& start, std::uint32_t& length, std::uint16_t& crc);

    // The device object, for the window thread's search, switch request and close.
    CHidDevice& Device() { return m_device; }
};
