#pragma once
// CGadgetTablet: the tablet model of device/virtual (boot loader, flash, frame reader and
// writer, fault and timing options, state file) on a real USB bus, as a gadgetfs device
// program. In application mode it shows HID interfaces 0, 1 and 2; GET_DESCRIPTOR for string
// 200 makes it leave the bus without answering and come back after the boot delay in
// boot-loader mode (interface 0 only), where it carries out boot-loader frames from its
// interrupt OUT endpoint and answers on its interrupt IN endpoint. RUN_APPLICATION sends it
// back to application mode the same way; the vanish fault takes it off the bus for good. With a
// stall (StallAfter), the data thread stops reading the OUT endpoint once the boot loader has
// answered that command: no request is queued on it any more, so dummy_hcd NAKs every output
// report and each host write waits in the kernel for its transfer time-out.
//
// Threads: the main thread (Run) answers control requests on ep0 and moves the tablet on and
// off the bus; one data thread per attachment reads output reports and carries out commands,
// sleeping for their durations, so that a busy tablet holds the bus as a real one does. The
// model belongs to the data thread while it runs; the main thread stops and joins it (a
// signal ends its blocking endpoint I/O) before it detaches, reattaches or saves the state.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "UsbDescriptors.h"
#include "UsbTabletStall.h"
#include "device/linux/UniqueFd.h"
#include "device/virtual/TabletBusFaults.h"
#include "device/virtual/TabletFrameReader.h"
#include "device/virtual/VirtualTablet.h"
#include "device/virtual/VirtualTabletOptions.h"

class CGadgetTablet {
public:
    // gadgetDir: where gadgetfs is mounted. The tablet starts as options.statePath left it.
    CGadgetTablet(const CVirtualTabletOptions& options, const CUsbTabletIdentity& identity,
                  std::string gadgetDir);
    ~CGadgetTablet();
    CGadgetTablet(const CGadgetTablet&) = delete;
    CGadgetTablet& operator=(const CGadgetTablet&) = delete;

    // Reads the state file (false with `error` when it is damaged).
    [[nodiscard]] bool LoadState(std::string& error);
    // Serves the bus until `stop` is set (by a signal handler); then leaves the bus and writes
    // the state file. False with `error` when gadgetfs could not be used or the state not saved.
    [[nodiscard]] bool Run(const std::atomic<bool>& stop, std::string& error);
    // Boot-loader frames that reached the application firmware (after Run).
    std::uint32_t ApplicationFrames() const { return m_tablet.ApplicationFrames(); }
    // Before Run: once the boot loader has answered `command`, no output report is read again
    // (kUsbTabletNoStall: never).
    void StallAfter(std::uint8_t command) { m_stallAfter = command; }

private:
    enum class EPlace : std::uint8_t { Off, Application, BootLoader };
    enum class ELeave : std::uint8_t { None, ToApplication, ForGood };

    [[nodiscard]] bool Attach(EUsbTabletMode mode, std::string& error);
    void Detach();
    void RestartIntoBootLoader();
    [[nodiscard]] bool ServeControl(std::string& error);
    void AnswerSetup(const std::uint8_t* setup);
    void Reply(const std::vector<std::uint8_t>& data, std::uint16_t length);
    void Acknowledge(std::uint16_t length);
    void Stall(bool deviceToHost);
    [[nodiscard]] bool OpenEndpoints();
    void StopDataThread();
    void DataLoop();
    void CarryOut(const std::uint8_t* payload, std::uint16_t length);
    void SendReply(const std::uint8_t* payload, std::uint8_t length);
    // Sleeps, cut short when the data thread is told to stop; false then.
    bool Pause(std::uint32_t ms);
    [[nodiscard]] EPlace PlaceToSave() const;

    const CVirtualTabletOptions m_options;
    const CUsbTabletIdentity m_identity;
    const std::string m_gadgetDir;

    EPlace m_place = EPlace::Off;
    EPlace m_reattach = EPlace::Off;  // where the tablet comes back at m_reattachAt
    std::chrono::steady_clock::time_point m_reattachAt;
    // restart_delay_ms: the firmware answered the switch request and restarts at m_leaveAt.
    bool m_leavePending = false;
    std::chrono::steady_clock::time_point m_leaveAt;
    CUniqueFd m_ep0;
    std::vector<CUniqueFd> m_endpoints;  // in the order of UsbTabletEndpoints()
    int m_in = -1;                       // interface 0's IN and OUT endpoint files
    int m_out = -1;

    std::thread m_data;
    std::atomic<bool> m_dataStop{false};
    std::atomic<ELeave> m_leave{ELeave::None};  // what the data thread asks of the main thread

    CVirtualTablet m_tablet;
    CTabletFrameReader m_reader;
    CTabletFrameReader m_applicationReader;  // frames sent to the application firmware
    CTabletBusFaults m_faults;
    std::uint8_t m_stallAfter = kUsbTabletNoStall;
    bool m_stalled = false;  // the data thread's; kept across attachments (joined in between)
};
