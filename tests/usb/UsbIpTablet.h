#pragma once
// CUsbIpTablet: the tablet model of device/virtual on a port of the kernel's USB/IP host
// controller (vhci_hcd), for a second tablet on a real USB bus beside the gadgetfs one
// (gadgetfs serves one device only). The tablet attaches one end of a socket pair to a vhci
// port and answers every USB request block the host sends through it: control requests
// (enumeration, the HID class requests, the switch request as string 200), interrupt OUT
// reports (the boot-loader frames) and interrupt IN requests (the answers). It leaves and
// rejoins the bus exactly as the gadgetfs tablet does: GET_DESCRIPTOR for string 200 restarts
// it into its boot loader, RUN_APPLICATION back into application mode, the vanish fault takes it
// off the bus for good. With a stall (StallAfter), once the boot loader has answered that
// command every interrupt OUT request is held unanswered until the host unlinks it (its
// transfer time-out), and the tablet logs how long the host waited.
//
// One thread: a command is carried out in the loop that reads the socket, so a busy tablet
// takes no further request until it is done, as a real one holds the bus.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "UsbDescriptors.h"
#include "UsbTabletStall.h"
#include "device/linux/UniqueFd.h"
#include "device/virtual/TabletBusFaults.h"
#include "device/virtual/TabletFrameReader.h"
#include "device/virtual/VirtualTablet.h"
#include "device/virtual/VirtualTabletOptions.h"

class CUsbIpTablet {
public:
    // port: the vhci_hcd port (from 0) the tablet is plugged into.
    CUsbIpTablet(const CVirtualTabletOptions& options, const CUsbTabletIdentity& identity,
                 unsigned port);
    ~CUsbIpTablet();
    CUsbIpTablet(const CUsbIpTablet&) = delete;
    CUsbIpTablet& operator=(const CUsbIpTablet&) = delete;

    // Reads the state file (false with `error` when it is damaged).
    [[nodiscard]] bool LoadState(std::string& error);
    // Serves the bus until `stop` is set (by a signal handler); then leaves the bus and writes
    // the state file. False with `error` when vhci_hcd could not be used or the state not saved.
    [[nodiscard]] bool Run(const std::atomic<bool>& stop, std::string& error);
    // Boot-loader frames that reached the application firmware (after Run).
    std::uint32_t ApplicationFrames() const { return m_tablet.ApplicationFrames(); }
    // Before Run: once the boot loader has answered `command`, no output report is taken again
    // (kUsbTabletNoStall: never).
    void StallAfter(std::uint8_t command) { m_stallAfter = command; }

private:
    enum class EPlace : std::uint8_t { Off, Application, BootLoader };
    enum class ELeave : std::uint8_t { None, ToApplication, ForGood };

    // An interrupt IN request of the host, waiting for a report.
    struct CPendingIn {
        std::uint32_t seqnum = 0;
        std::uint32_t endpoint = 0;
        std::uint32_t length = 0;
    };
    // An interrupt OUT request held unanswered by a stalled tablet.
    struct CHeldOut {
        std::uint32_t seqnum = 0;
        std::chrono::steady_clock::time_point since;
    };

    [[nodiscard]] bool Attach(EPlace place, std::string& error);
    // Before leaving the bus: waits (bounded) until the host has read every answer sent.
    void DrainSocket();
    void Detach();
    void RestartIntoBootLoader();
    [[nodiscard]] bool ServeSocket(std::string& error);
    void AnswerControl(std::uint32_t seqnum, const std::uint8_t* setup);
    void OnOutput(std::uint8_t* data, std::size_t length);
    void CarryOut(const std::uint8_t* payload, std::uint16_t length);
    void QueueReply(const std::uint8_t* payload, std::uint8_t length);
    void CompleteInRequests();
    // RET_SUBMIT for request `seqnum`: status 0 or a negative errno, data for IN requests.
    void Complete(std::uint32_t seqnum, std::int32_t status, const std::uint8_t* data,
                  std::uint32_t length);
    void SendAll(const std::uint8_t* data, std::size_t length);
    // Sleeps, cut short when the program is told to stop; false then.
    bool Pause(std::uint32_t ms);
    [[nodiscard]] EPlace PlaceToSave() const;
    [[nodiscard]] EUsbTabletMode Mode() const;

    const CVirtualTabletOptions m_options;
    const CUsbTabletIdentity m_identity;
    const unsigned m_port;
    const std::atomic<bool>* m_stop = nullptr;

    EPlace m_place = EPlace::Off;
    EPlace m_reattach = EPlace::Off;  // where the tablet comes back at m_reattachAt
    std::chrono::steady_clock::time_point m_reattachAt;
    // restart_delay_ms: the firmware answered the switch request and restarts at m_leaveAt.
    bool m_leavePending = false;
    std::chrono::steady_clock::time_point m_leaveAt;
    ELeave m_leave = ELeave::None;
    CUniqueFd m_socket;  // this side of the connection; vhci_hcd holds the other
    bool m_configured = false;
    std::deque<CPendingIn> m_pendingIn;
    std::deque<std::vector<std::uint8_t>> m_replies;  // interface 0's input reports to send

    CVirtualTablet m_tablet;
    CTabletFrameReader m_reader;
    CTabletFrameReader m_applicationReader;  // frames sent to the application firmware
    CTabletBusFaults m_faults;
    std::uint8_t m_stallAfter = kUsbTabletNoStall;
    bool m_stalled = false;  // kept across attachments: the firmware stays hung
    std::deque<CHeldOut> m_heldOut;
};
