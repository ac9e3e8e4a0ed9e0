#pragma once
// CVirtualTabletPlatform: a USB bus with one simulated pen tablet, behind the same seam as the
// real HID layer (`--simulate`). In application mode the tablet shows HID interfaces 0, 1 and
// 2; the string request for index 200 sends it off the bus, and after a boot delay it comes
// back in boot-loader mode with interface 0 only, speaking the boot-loader protocol from the
// device's side. RUN_APPLICATION sends it back to application mode the same way.
//
// Threads: any thread may call any operation. All device state sits behind one mutex. One
// timer thread of our own carries out commands when they are due, sends answers and moves the
// tablet on and off the bus; it posts device notices without holding the mutex. Time is the
// real steady clock, because the program's worker runs in real time against it.
//
// With `state=FILE` the tablet keeps its flash and mode between runs of the program (see
// TabletStateFile.h): Create() reads FILE, SaveState() writes it back when the program ends.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Error.h"
#include "base/NotifyTarget.h"
#include "device/HidPlatform.h"
#include "device/virtual/FixedRing.h"
#include "device/virtual/TabletBusFaults.h"
#include "device/virtual/TabletFrameReader.h"
#include "device/virtual/TabletStateFile.h"
#include "device/virtual/VirtualTablet.h"
#include "device/virtual/VirtualTabletMode.h"
#include "device/virtual/VirtualTabletOptions.h"

struct CVirtualTabletStats {
    std::uint32_t reportsWritten = 0;     // output reports the program wrote while attached
    std::uint32_t reportsRead = 0;        // input reports the program took
    std::uint32_t reportsDropped = 0;     // lost by the drop fault, either way
    std::uint32_t reportsCorrupted = 0;   // changed by the corrupt fault, either way
    std::uint32_t framesReceived = 0;     // command frames with a good CRC
    std::uint32_t framesRejected = 0;     // command frames with a bad CRC, cut short or too long
    std::uint32_t framesAnswered = 0;     // answer frames put on the bus
    std::uint32_t programFrames = 0;      // PROGRAM_FLASH frames written to flash
    std::uint32_t refusedFrames = 0;      // good frames turned away (bad record, unknown code)
    std::uint32_t departures = 0;         // times the tablet left the bus
    std::uint32_t arrivals = 0;           // times it came back
    std::uint32_t applicationFrames = 0;  // boot-loader frames that reached the application
};

class CVirtualTabletPlatform final : public IHidPlatform {
public:
    // How long SaveState() waits for the tablet to finish what it is doing.
    static constexpr std::chrono::milliseconds kSaveSettleBound{5000};

    // A tablet as `saved` left it (nullptr: fresh from the factory, firmware startable). It
    // comes up in the saved mode, in boot-loader mode with start_in_boot, or not at all when
    // absent. options.statePath is not read here; see Create().
    // `usbPort`: where it is plugged in on the virtual bus (kUsbPort unless several share it).
    explicit CVirtualTabletPlatform(const CVirtualTabletOptions& options,
                                    const CTabletState* saved = nullptr,
                                    std::string usbPort = kUsbPort);
    // A tablet from options.statePath when that file exists, else a fresh one; fails, naming
    // the file, when the file is damaged.
    [[nodiscard]] static CResult<std::unique_ptr<CVirtualTabletPlatform>> Create(
        const CVirtualTabletOptions& options, const std::string& usbPort = kUsbPort);
    ~CVirtualTabletPlatform() override;
    CVirtualTabletPlatform(const CVirtualTabletPlatform&) = delete;
    CVirtualTabletPlatform& operator=(const CVirtualTabletPlatform&) = delete;

    // The tablet's USB identity in both modes: vendor V, product B of the build.
    static std::uint16_t VendorId();
    static std::uint16_t ProductId();
    // The path of one interface in one mode, as enumeration lists it, of the tablet at
    // `usbPort`.
    static std::string InterfacePath(EVirtualTabletMode mode, std::uint32_t interfaceNumber,
                                     const std::string& usbPort = kUsbPort);
    // The place of a lone tablet on the virtual bus; its nodes name it too ("virtual:usb-1-1:...").
    static constexpr const char* kUsbPort = "1-1";
    // Where this tablet is plugged in.
    const std::string& UsbPort() const { return m_usbPort; }
    // Whether `node` names an interface of this tablet (in either mode), present or not.
    [[nodiscard]] bool OwnsNode(const std::string& node) const;

    bool Load() override;
    // Every interface of the tablet is at its USB port, in both modes.
    bool EnumerateInterfaces(std::vector<HidInterfaceInfo>& interfaces) override;
    // The tablet is shared between programs only through its state file: the file's canonical
    // path names it. Without state= every program has a tablet of its own, and nothing to hold.
    std::string HoldKeyOf(const HidInterfaceInfo& listed) const override;
    HidHandle Open(const std::string& path, HidOpenMode mode, HidOpenError* error) override;
    void Close(HidHandle handle) override;
    bool GetAttributes(HidHandle handle, std::uint16_t& vendorId,
                       std::uint16_t& productId) override;
    CStringRequestResult GetIndexedString(HidHandle handle, std::uint32_t index, void* buffer,
                                          std::uint32_t size) override;
    EHidWrite WriteReport(HidHandle handle, const std::uint8_t* report,
                          std::uint32_t timeoutMs) override;
    bool ReadReport(HidHandle handle, std::uint8_t* report, std::uint32_t timeoutMs) override;
    bool RegisterDeviceNotifications(INotifyTarget* target) override;
    void UnregisterDeviceNotifications() override;

    // For tests and demonstrations.
    EVirtualTabletMode Mode() const;
    // A hand pulls the tablet off the bus (it stays away, a return it had due included), or
    // plugs it back in, found in `mode`. Each posts the removal or arrival notices a real
    // tablet's interfaces make; nothing happens when the tablet is already off or on the bus.
    void Unplug();
    void PlugIn(EVirtualTabletMode mode = EVirtualTabletMode::Application);
    // Waits up to `timeout` for the tablet to be in `mode`; true when it is.
    [[nodiscard]] bool WaitForMode(EVirtualTabletMode mode, std::chrono::milliseconds timeout);
    // Waits up to `timeout` until nothing more will happen by itself: every command received
    // is carried out, every answer is on the bus, no return to the bus is due. True when so.
    [[nodiscard]] bool WaitUntilSettled(std::chrono::milliseconds timeout);
    CVirtualTabletStats Stats() const;
    // Copies flash bytes as the tablet reads them (0xFF outside program flash).
    void ReadFlash(std::uint32_t address, std::uint8_t* out, std::uint32_t length) const;

    // Writes flash, startable flag and the mode the tablet will be found in next time to
    // options.statePath (nothing to do without one), once the tablet has settled or
    // `settleBound` has passed. Fails when the file cannot be written. Only a
    // tablet this run changed is written: one read from that file, or new because there was
    // none, and left exactly as it was (nothing sent to it, no trip off the bus) is not: a
    // program that left the tablet alone (a --list, a copy refused because another program was
    // updating it) must not put back what it read over that program's work, nor make a file.
    [[nodiscard]] CError SaveState(std::chrono::milliseconds settleBound = kSaveSettleBound);

private:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    // The model's answer to a string request: true when it answered (into buffer).
    bool AnswerString(HidHandle handle, std::uint32_t index, void* buffer, std::uint32_t size);

    struct CTimedReport {
        TimePoint availableAt;  // when it has crossed the bus
        std::uint8_t bytes[kHidReportSize] = {};
    };
    struct CHandle;
    struct CCommand {
        std::uint16_t length = 0;
        std::uint8_t payload[kTabletFrameCapacity] = {};
    };
    struct CReply {
        bool used = false;
        TimePoint due;
        std::uint64_t order = 0;
        std::uint16_t length = 0;
        std::uint8_t frame[16] = {};
    };

    static constexpr std::size_t kMaxHandles = 16;
    static constexpr std::size_t kMaxReplies = 8;

    // Under m_mutex.
    CHandle* LiveHandle(HidHandle handle);
    std::uint32_t InterfaceCount() const;
    void Leave();
    // The firmware restarts into its boot loader, which comes back after the boot delay.
    void RestartIntoBootLoader();
    void Attach(EVirtualTabletMode mode);
    void QueueNotices(DeviceEvent event);
    void ReceiveOutput(const std::uint8_t* report);
    // Counts a report's fate in the stats; false when it was lost.
    bool Count(EReportFate fate);
    void RunDue(TimePoint now);
    bool RunCommands(TimePoint now);
    void Finish(const CCommand& command, TimePoint end);
    void ScheduleReply(const std::uint8_t* payload, std::uint8_t length, TimePoint due);
    bool SendDueReplies(TimePoint now);
    void SendReply(const CReply& reply, TimePoint now);
    bool NextDeadline(TimePoint& next) const;
    bool SettledLocked() const;
    EVirtualTabletMode ModeToSaveLocked() const;
    // Posts queued notices with the mutex released; true when any was posted.
    bool PostNotices(std::unique_lock<std::mutex>& lock);

    void TimerLoop();

    const CVirtualTabletOptions m_options;
    const std::string m_usbPort;
    mutable std::mutex m_mutex;
    std::condition_variable m_timerCv;  // wakes the timer thread: new work or stop
    std::condition_variable m_ioCv;     // wakes readers, writers and waiters: reports, bus changes

    bool m_stopping = false;
    // Read from the state file and untouched since: nothing to write back.
    bool m_asLoaded = false;
    EVirtualTabletMode m_mode = EVirtualTabletMode::Off;
    std::uint32_t m_generation = 0;  // changes on every attach and departure; old handles die
    bool m_reattachPending = false;
    // restart_delay_ms: the firmware answered the switch request and leaves the bus at m_leaveAt.
    bool m_leavePending = false;
    TimePoint m_leaveAt;
    TimePoint m_reattachAt;
    EVirtualTabletMode m_reattachMode = EVirtualTabletMode::Off;

    std::vector<std::unique_ptr<CHandle>> m_handles;
    HidHandle m_lastHandle = kNoHandle;

    CVirtualTablet m_tablet;
    CTabletFrameReader m_reader;
    CTabletFrameReader m_applicationReader;  // frames sent to the application firmware
    CFixedRing<CCommand, 8> m_commands;
    bool m_busy = false;  // the command at the front of m_commands is being carried out
    TimePoint m_busyUntil;
    CReply m_replies[kMaxReplies];
    std::uint64_t m_replyOrder = 0;
    CTabletBusFaults m_faults;
    TimePoint m_nextOutSlot;  // usb_timing: when the OUT endpoint takes the next report
    TimePoint m_lastInSlot;   // usb_timing: when the last input report crossed the bus

    INotifyTarget* m_target = nullptr;
    bool m_posting = false;  // the timer thread is inside a post to m_target
    CFixedRing<DeviceChangeNotice, 16> m_notices;
    CVirtualTabletStats m_stats;

    std::thread m_timer;  // last: starts when everything above exists
};
