/*
 * Plugs the tablet model into the kernel's virtual host controller vhci_hcd and speaks USB/IP with
 * it over a socket pair. Run does everything in one loop: it carries out pending departures and
 * returns, then lets ServeSocket handle one message at a time. Output reports pass through
 * OnOutput, CarryOut and QueueReply, and CompleteInRequests matches the resulting reports with the
 * host's waiting IN requests. A command that takes the tablet off the bus just sets m_leave, and
 * the loop acts on it once the message is finished. LoadState belongs before Run, since it decides
 * where the tablet first appears.
 */
#include "UsbIpTablet.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "UsbTabletState.h"
#include "device/virtual/TabletFrameWriter.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both control files, attach and detach, are those of the first controller, so m_port counts its
// ports.
constexpr const char* kVhciFolder = "/sys/devices/platform/vhci_hcd.0";
constexpr unsigned kHighSpeed = 3;  // the kernel's USB_SPEED_HIGH
// 250 tries at 20 ms give a busy port about 5 s.
constexpr int kAttachTries = 250;   // 20 ms apart, while the port is still being released

constexpr std::uint8_t kReportFiller = 0xFF;
constexpr std::size_t kReportBytes = 64;
constexpr std::uint8_t kSwitchStringIndex = 200;
// Upper limit on how long the loop sleeps before it looks again at the stop flag and the due
// times; a restart can therefore come up to about 50 ms late.
constexpr int kPollMs = 50;
// How long a leaving tablet waits for the host to read what it sent, and then to hand it on.
constexpr int kDrainMs = 200;
constexpr int kHandBackMs = 5;

// The USB/IP messages: a 48-byte header in network byte order; an OUT request carries its data
// after the header, the answer to an IN request its data after the answer's header.
constexpr std::size_t kHeaderBytes = 48;
constexpr std::uint32_t kCmdSubmit = 1;
constexpr std::uint32_t kCmdUnlink = 2;
constexpr std::uint32_t kRetSubmit = 3;
constexpr std::uint32_t kRetUnlink = 4;
constexpr std::uint32_t kDirectionIn = 1;
constexpr std::uint32_t kMaxTransfer = 4096;  // the most OUT data the tablet takes at once
// Interface 0's interrupt endpoints.
constexpr std::uint32_t kReportInEndpoint = 1;
// USB/IP carries the endpoint number without the direction bit: 0x81 arrives as 1 with direction
// IN, 0x02 as 2 with direction OUT.
constexpr std::uint32_t kReportOutEndpoint = 2;

// Standard and HID class requests the tablet answers.
constexpr std::uint8_t kGetStatus = 0;
constexpr std::uint8_t kClearFeature = 1;
constexpr std::uint8_t kSetFeature = 3;
constexpr std::uint8_t kSetAddress = 5;
constexpr std::uint8_t kGetDescriptor = 6;
constexpr std::uint8_t kGetConfiguration = 8;
constexpr std::uint8_t kSetConfiguration = 9;
constexpr std::uint8_t kGetInterface = 10;
constexpr std::uint8_t kSetInterface = 11;
constexpr std::uint8_t kHidSetReport = 0x09;
constexpr std::uint8_t kHidSetIdle = 0x0A;
constexpr std::uint8_t kHidSetProtocol = 0x0B;
// Bits 5 and 6 of the request type tell standard from class requests: 0x21 & 0x60 = 0x20, a class
// request.
constexpr std::uint8_t kTypeMask = 0x60;
constexpr std::uint8_t kTypeStandard = 0x00;
constexpr std::uint8_t kTypeClass = 0x20;
constexpr std::uint8_t kDeviceToHost = 0x80;

// The casts come before the shifts because a byte of 0x80 or more, promoted to int, would not fit
// after a shift by 24.
std::uint32_t Get32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
           static_cast<std::uint32_t>(at[2]) << 8 | at[3];
}

void Put32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

// Reads exactly `length` bytes; false at the end of the connection or on an error.
bool ReceiveAll(int fd, std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        // A stream socket may return fewer bytes than asked for, so the loop goes on until the
        // message part is whole; otherwise the next header would be read from the middle of this
        // one.
        const ssize_t n = ::recv(fd, data, length, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes `text` to a control file of vhci_hcd; errno tells why not.
bool WriteControl(const char* name, const std::string& text) {
    const std::string path = std::string(kVhciFolder) + "/" + name;
    CUniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd.IsValid()) return false;
    // A sysfs file takes its text in one write, so a short write counts as a failure.
    return ::write(fd.Get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// `ms` must stay below 1000, since the nanosecond field may not reach a full second. A signal ends
// the sleep early, which the callers tolerate because they check their conditions again or need
// just a rough delay.
void SleepMs(long ms) {
    const timespec wait{0, ms * 1000000L};
    ::nanosleep(&wait, nullptr);
}

}  // namespace

CUsbIpTablet::CUsbIpTablet(const CVirtualTabletOptions& options, const CUsbTabletIdentity& identity,
                           unsigned port)
    : m_options(options),
      m_identity(identity),
      m_port(port),
      m_tablet(options),
      m_faults(options) {}

// Unplugs the tablet but does not write the state file; Run does that at its end.
CUsbIpTablet::~CUsbIpTablet() {
    Detach();
}

bool CUsbIpTablet::LoadState(std::string& error) {
    EUsbTabletStart start = EUsbTabletStart::Application;
    if (!LoadUsbTabletState(m_options, m_tablet, start, error)) return false;
    m_reattach = start == EUsbTabletStart::Off          ? EPlace::Off
                 : start == EUsbTabletStart::BootLoader ? EPlace::BootLoader
                                                        : EPlace::Application;
    // Due at once, so the first pass of Run plugs the tablet in. With a start of Off nothing is
    // scheduled, and Run idles until it is stopped.
    m_reattachAt = Clock::now();
    return true;
}

// Keeps a pointer to `stop` because Pause and OnOutput read it deep inside a command; both need
// Run to have set it.
bool CUsbIpTablet::Run(const std::atomic<bool>& stop, std::string& error) {
    m_stop = &stop;
    bool ok = true;
    while (!stop && ok) {
        // Taking and clearing the request in one step makes sure that it is carried out once.
        const ELeave leave = std::exchange(m_leave, ELeave::None);
        if (leave != ELeave::None) {
            DrainSocket();
            Detach();
            // A tablet that leaves for good gets no new place, and m_reattach is already Off since
            // the last attach, so it stays away.
            if (leave == ELeave::ToApplication) {
                m_reattach = EPlace::Application;
                m_reattachAt = Clock::now() + std::chrono::milliseconds(m_options.bootDelayMs);
            }
        }
        if (m_leavePending && Clock::now() >= m_leaveAt) RestartIntoBootLoader();
        if (m_place == EPlace::Off && m_reattach != EPlace::Off && Clock::now() >= m_reattachAt) {
            const EPlace place = m_reattach;
            // Cleared before the attempt, so that a later detach does not bring back an old
            // destination.
            m_reattach = EPlace::Off;
            ok = Attach(place, error);
            continue;
        }
        if (!m_socket.IsValid()) {
            SleepMs(kPollMs);
            continue;
        }
        pollfd p{m_socket.Get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, kPollMs);
        // An interrupted poll is no error: the signal may be the one that sets `stop`, which the
        // loop condition sees next.
        if (ready < 0 && errno != EINTR) {
            error = std::string("poll on the USB/IP connection: ") + std::strerror(errno);
            ok = false;
        }
        if (ready > 0) ok = ServeSocket(error);
    }
    // Must be read before Detach, which sets m_place to Off.
    EPlace saved = m_place != EPlace::Off ? m_place : PlaceToSave();
    // A switch that was answered but whose delay is still running counts as done, so the next
    // start finds the boot loader.
    if (m_leavePending && !m_options.neverBoot) saved = EPlace::BootLoader;
    Detach();
    std::string saveError;
    if (!SaveUsbTabletState(m_options, m_tablet, saved == EPlace::BootLoader, saveError)) {
        // An earlier failure keeps its message; a failed save is reported just when nothing went
        // wrong before it.
        if (ok) error = saveError;
        ok = false;
    }
    return ok;
}

// Serves both forms of the switch: at once from AnswerControl, or from Run when the announced
// delay is over. With neverBoot no return is scheduled, so the tablet stays off the bus.
void CUsbIpTablet::RestartIntoBootLoader() {
    m_leavePending = false;
    Detach();
    if (!m_options.neverBoot) {
        m_reattach = EPlace::BootLoader;
        m_reattachAt = Clock::now() + std::chrono::milliseconds(m_options.bootDelayMs);
    }
}

// Keeps one end of a socket pair and hands the other to vhci_hcd by its descriptor number. The
// device id in the request packs a bus number above a device number: port 0 gives 1 << 16 | 2 =
// 65538. On failure m_place is still Off.
bool CUsbIpTablet::Attach(EPlace place, std::string& error) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        error = std::string("socketpair: ") + std::strerror(errno);
        return false;
    }
    m_socket.Reset(ends[0]);
    // Closed when this method returns. Only then does the kernel's reference alone keep the host
    // end open, so that reads here see the end of the connection when the kernel drops it.
    CUniqueFd hostEnd(ends[1]);
    // "port socket devid speed": vhci_hcd takes its own reference to the socket and plugs the
    // device in; the port may still be busy a moment after the last detach.
    const std::string request = std::to_string(m_port) + " " + std::to_string(hostEnd.Get()) + " " +
                                std::to_string((m_port + 1) << 16 | 2) + " " +
                                std::to_string(kHighSpeed) + "\n";
    bool attached = false;
    for (int i = 0; i < kAttachTries && !attached; ++i) {
        attached = WriteControl("attach", request);
        // Just a busy port is worth waiting for; other errors, such as a missing control file when
        // the module is not loaded, end the attempts at once.
        if (!attached && errno != EBUSY) break;
        if (!attached) SleepMs(20);
    }
    if (!attached) {
        error = "cannot plug into vhci_hcd port " + std::to_string(m_port) + ": " +
                std::strerror(errno);
        m_socket.Reset();
        return false;
    }
    m_place = place;
    // The host has to configure the device anew after each plug-in.
    m_configured = false;
    // A power-up of the boot loader: nothing of an earlier attachment is left.
    m_tablet.Restart();
    // Both readers may hold part of a frame from before the unplug; joined to new bytes, it would
    // spoil the first frame.
    m_applicationReader.Reset();
    m_reader.Reset();
    return true;
}

void CUsbIpTablet::DrainSocket() {
    // A real tablet's controller has acknowledged the command's transfer before the device
    // restarts. Here the host reads that acknowledgement from the socket; a detach before it has
    // would fail the host's last write (RUN_APPLICATION's, say).
    const auto until = Clock::now() + std::chrono::milliseconds(kDrainMs);
    // SIOCOUTQ stays above 0 while the other end has data left to read. The deadline keeps a host
    // that has stopped reading from holding up the restart.
    int unread = 0;
    while (m_socket.IsValid() && ::ioctl(m_socket.Get(), SIOCOUTQ, &unread) == 0 && unread > 0 &&
           Clock::now() < until) {
        SleepMs(1);
    }
    // And a moment for the host to hand the finished transfer back to its writer.
    SleepMs(kHandBackMs);
}

// May be called at any time, also when the tablet is already off the bus. m_stalled is left alone,
// so a stall outlasts a new attachment.
void CUsbIpTablet::Detach() {
    if (m_socket.IsValid()) {
        // Pulls the plug; closing the connection alone would do it too, a moment later.
        (void)WriteControl("detach", std::to_string(m_port) + "\n");
        m_socket.Reset();
    }
    // The sequence numbers belong to the connection that has just ended and mean nothing on the
    // next one.
    m_pendingIn.clear();
    m_replies.clear();
    m_heldOut.clear();
    m_configured = false;
    m_place = EPlace::Off;
}

// Handles one message. False, with `error`, is for a message that cannot be understood and ends
// Run; a closed connection is an ordinary unplug and returns true.
bool CUsbIpTablet::ServeSocket(std::string& error) {
    std::uint8_t header[kHeaderBytes];
    if (!ReceiveAll(m_socket.Get(), header, sizeof header)) {
        // The host side dropped the connection: the tablet is off the bus.
        std::fprintf(stderr, "mendrix-usb-tablet: vhci_hcd closed the connection\n");
        Detach();
        return true;
    }
    const std::uint32_t command = Get32(header);
    const std::uint32_t seqnum = Get32(header + 4);
    const std::uint32_t direction = Get32(header + 12);
    const std::uint32_t endpoint = Get32(header + 16);
    if (command == kCmdUnlink) {
        // An unlink names the request it cancels by that request's sequence number, while the
        // answer carries the unlink's own.
        const std::uint32_t target = Get32(header + 20);
        const auto found = std::find_if(m_pendingIn.begin(), m_pendingIn.end(),
                                        [&](const CPendingIn& p) { return p.seqnum == target; });
        std::int32_t status = 0;  // already answered
        if (found != m_pendingIn.end()) {
            // Removed here, so that CompleteInRequests cannot give a later report to a request the
            // host has abandoned.
            m_pendingIn.erase(found);
            status = -ECONNRESET;
        }
        const auto held = std::find_if(m_heldOut.begin(), m_heldOut.end(),
                                       [&](const CHeldOut& h) { return h.seqnum == target; });
        if (held != m_heldOut.end()) {
            // The host's transfer time-out: how long its write waited in the kernel.
            const auto waited =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - held->since);
            std::fprintf(stderr,
                         "mendrix-usb-tablet: the host gave up an output report after %lld ms\n",
                         static_cast<long long>(waited.count()));
            m_heldOut.erase(held);
            status = -ECONNRESET;
        }
        std::uint8_t answer[kHeaderBytes] = {};
        Put32(answer, kRetUnlink);
        Put32(answer + 4, seqnum);
        Put32(answer + 20, static_cast<std::uint32_t>(status));
        SendAll(answer, sizeof answer);
        return true;
    }
    if (command != kCmdSubmit) {
        error = "unknown USB/IP command " + std::to_string(command);
        return false;
    }
    const std::uint32_t length = Get32(header + 24);
    // For an IN request the length is the size of the host's buffer and no data follows; for OUT
    // it sizes the buffer allocated below, hence the limit.
    if (direction != kDirectionIn && length > kMaxTransfer) {
        error = "USB/IP request of " + std::to_string(length) + " bytes";
        return false;
    }
    std::vector<std::uint8_t> data;
    if (direction != kDirectionIn && length > 0) {
        data.resize(length);
        if (!ReceiveAll(m_socket.Get(), data.data(), data.size())) {
            Detach();
            return true;
        }
    }
    if (endpoint == 0) {
        // The last 8 bytes of the header are the setup packet. Data of an OUT control request has
        // been read above to keep the stream in step, but is not passed on.
        AnswerControl(seqnum, header + 40);
    } else if (direction == kDirectionIn) {
        // Left unanswered until a report is there, as an idle interrupt endpoint would be.
        // Requests for the endpoints of interfaces 1 and 2 get no report and wait until the host
        // cancels them or the tablet leaves.
        m_pendingIn.push_back({seqnum, endpoint, length});
        CompleteInRequests();
    } else if (m_stalled && endpoint == kReportOutEndpoint) {
        // Withholding the answer keeps the host's write pending, until an unlink takes the entry
        // out again.
        m_heldOut.push_back({seqnum, Clock::now()});
    } else {
        // Answered before the command is carried out: the host's write finishes on receipt of the
        // report, not after the command's duration.
        Complete(seqnum, 0, nullptr, length);
        if (endpoint == kReportOutEndpoint) OnOutput(data.data(), data.size());
    }
    return true;
}

// Off also counts as BootLoader, but control requests arrive only while the tablet is attached.
EUsbTabletMode CUsbIpTablet::Mode() const {
    return m_place == EPlace::Application ? EUsbTabletMode::Application
                                          : EUsbTabletMode::BootLoader;
}

void CUsbIpTablet::AnswerControl(std::uint32_t seqnum, const std::uint8_t* setup) {
    const std::uint8_t type = setup[0];
    const std::uint8_t request = setup[1];
    // Setup fields are low byte first, unlike the USB/IP header around them.
    const std::uint16_t value = static_cast<std::uint16_t>(setup[2] | (setup[3] << 8));
    const std::uint16_t length = static_cast<std::uint16_t>(setup[6] | (setup[7] << 8));
    const EUsbTabletMode mode = Mode();
    const bool in = (type & kDeviceToHost) != 0;
    const bool standard = (type & kTypeMask) == kTypeStandard;
    const auto reply = [&](const std::vector<std::uint8_t>& answer) {
        // A host may ask for less than there is: a request for 9 bytes of the 91-byte
        // configuration gets the first 9, from which it learns the full length.
        const std::uint32_t n =
            static_cast<std::uint32_t>(std::min<std::size_t>(answer.size(), length));
        Complete(seqnum, 0, answer.data(), n);
    };
    if (in && standard && request == kGetDescriptor) {
        const std::uint8_t descriptorType = static_cast<std::uint8_t>(value >> 8);
        const std::uint8_t index = static_cast<std::uint8_t>(value & 0xFF);
        // In boot-loader mode the same index falls through to UsbStringDescriptor, which has no
        // such string, and the request is stalled.
        if (descriptorType == 3 && index == kSwitchStringIndex &&
            mode == EUsbTabletMode::Application) {
            if (m_options.restartDelayMs > 0) {
                // This firmware answers first and restarts a while later, on the bus meanwhile.
                if (!m_leavePending) {
                    // The first request fixes the time; repeating it does not postpone the
                    // restart.
                    m_leavePending = true;
                    m_leaveAt = Clock::now() + std::chrono::milliseconds(m_options.restartDelayMs);
                }
                reply(UsbStringDescriptor(1, mode));
                return;
            }
            // The application firmware restarts into its boot loader instead of answering.
            RestartIntoBootLoader();
            // The connection is closed by now, so the request must stay without an answer.
            return;
        }
        std::vector<std::uint8_t> answer;
        if (descriptorType == 1) answer = UsbDeviceDescriptor(mode, m_identity);
        // High speed, to match the speed given to vhci_hcd in Attach.
        if (descriptorType == 2) answer = UsbConfigurationDescriptor(mode, true);
        if (descriptorType == 3) answer = UsbStringDescriptor(index, mode);
        if (descriptorType == 0x21) answer = HidClassDescriptor();
        if (descriptorType == 0x22) answer = HidReportDescriptor();
        if (answer.empty()) {
            // -EPIPE is how USB/IP reports a stalled endpoint, the usual refusal of an unsupported
            // request.
            Complete(seqnum, -EPIPE, nullptr, 0);
        } else {
            reply(answer);
        }
        return;
    }
    if (in && standard && request == kGetStatus) return reply({0, 0});
    if (in && standard && request == kGetConfiguration) {
        return reply({static_cast<std::uint8_t>(m_configured ? 1 : 0)});
    }
    if (in && standard && request == kGetInterface) return reply({0});
    if (!in && standard && request == kSetConfiguration) {
        m_configured = (value & 0xFF) != 0;
        // Requests and reports from before the new configuration must not be paired with later
        // ones.
        m_pendingIn.clear();
        m_replies.clear();
        return Complete(seqnum, 0, nullptr, 0);
    }
    if ((!in && standard &&
         (request == kSetInterface || request == kClearFeature || request == kSetFeature ||
          request == kSetAddress)) ||
        (!in && (type & kTypeMask) == kTypeClass &&
         (request == kHidSetIdle || request == kHidSetProtocol || request == kHidSetReport))) {
        // Accepted without effect, reporting the full length as taken. A frame sent through
        // SET_REPORT therefore does not reach the frame reader.
        return Complete(seqnum, 0, nullptr, length);
    }
    Complete(seqnum, -EPIPE, nullptr, 0);
}

void CUsbIpTablet::OnOutput(std::uint8_t* data, std::size_t length) {
    if (m_place != EPlace::BootLoader) {
        // The application firmware carries out none of them; the model notes every frame.
        for (std::size_t i = 0; i < length; ++i) {
            if (m_applicationReader.Push(data[i]) == EFrameEvent::Complete) {
                m_tablet.ReceivedInApplication();
            }
        }
        return;
    }
    // The faults see a report before the frame reader does, so a dropped report leaves a gap in
    // the byte stream.
    if (m_faults.OnOutput(data, static_cast<std::uint32_t>(length)) == EReportFate::Dropped) {
        return;
    }
    // Frames need not line up with reports: the reader keeps a partial frame until the next
    // report, and one report can complete several.
    for (std::size_t i = 0; i < length; ++i) {
        if (m_reader.Push(data[i]) != EFrameEvent::Complete) continue;
        CarryOut(m_reader.Payload(), m_reader.PayloadLength());
        // Once the tablet is leaving or being stopped, the rest of the report is discarded.
        if (m_leave != ELeave::None || *m_stop) return;
    }
}

// The first payload byte is the command, so an empty payload is turned away before that byte is
// read. The pauses block the only loop, so unlinks also wait until the command is done.
void CUsbIpTablet::CarryOut(const std::uint8_t* payload, std::uint16_t length) {
    // The tablet is busy for the command's duration and takes nothing meanwhile.
    if (length == 0 || !Pause(m_tablet.DurationMs(payload[0]))) return;
    std::uint8_t reply[kTabletReplyMax];
    std::uint8_t replyLength = 0;
    switch (m_tablet.Execute(payload, length, reply, replyLength)) {
        case ETabletAction::Reply: {
            std::uint32_t delay = m_options.replyDelayMs;
            // The two delays add up: 20 ms for replies and 300 ms for late boot information hold
            // that answer back for 320 ms.
            if (reply[0] == kTabletReadBootInfo) delay += m_options.lateBootInfoMs;
            if (!Pause(delay)) break;
            QueueReply(reply, replyLength);
            // Checked after QueueReply, so the command that triggers the stall still has its
            // answer queued.
            if (reply[0] == m_stallAfter && !m_stalled) {
                m_stalled = true;
                std::fprintf(stderr,
                             "mendrix-usb-tablet: answered %s; output reports are no "
                             "longer taken\n",
                             UsbTabletCommandName(reply[0]));
            }
            break;
        }
        case ETabletAction::RunApplication:
            // Detaching here would close the socket while ServeSocket is still at work and skip
            // the wait for the host to read the acknowledgement.
            m_leave = ELeave::ToApplication;
            break;
        case ETabletAction::Vanish:
            m_leave = ELeave::ForGood;
            break;
        case ETabletAction::None:
            break;
    }
}

// Cuts the encoded frame into 64-byte reports and fills up the last one: a frame of 70 bytes gives
// one full report and one with 6 bytes and 58 fillers.
void CUsbIpTablet::QueueReply(const std::uint8_t* payload, std::uint8_t length) {
    std::uint8_t frame[TabletFrameSize(kTabletReplyMax)];
    const std::uint16_t size = EncodeTabletFrame(payload, length, frame, sizeof frame);
    for (std::uint16_t at = 0; at < size; at += kReportBytes) {
        std::vector<std::uint8_t> report(kReportBytes, kReportFiller);
        const std::size_t used = std::min<std::size_t>(kReportBytes, size - at);
        std::memcpy(report.data(), frame + at, used);
        // The faults get the used bytes without the filler and decide report by report, so a reply
        // can lose one part and keep the others.
        if (m_faults.OnInput(report.data(), static_cast<std::uint32_t>(used)) ==
            EReportFate::Dropped) {
            continue;
        }
        m_replies.push_back(std::move(report));
    }
    CompleteInRequests();
}

// Called when a reply is queued and when an IN request arrives, since either can come first. The
// oldest report goes to the oldest request on endpoint 1; whatever is left over waits for its
// counterpart.
void CUsbIpTablet::CompleteInRequests() {
    while (!m_replies.empty()) {
        const auto waiting =
            std::find_if(m_pendingIn.begin(), m_pendingIn.end(),
                         [](const CPendingIn& p) { return p.endpoint == kReportInEndpoint; });
        if (waiting == m_pendingIn.end()) return;
        // Copied because the erase invalidates the iterator.
        const CPendingIn request = *waiting;
        m_pendingIn.erase(waiting);
        const std::vector<std::uint8_t> report = std::move(m_replies.front());
        m_replies.pop_front();
        Complete(request.seqnum, 0, report.data(),
                 static_cast<std::uint32_t>(std::min<std::size_t>(report.size(), request.length)));
    }
}

// Sends the answer to a submitted request, or nothing when the tablet is off the bus. For an OUT
// request `data` is null and `length` tells how much was taken, with no bytes after the header.
void CUsbIpTablet::Complete(std::uint32_t seqnum, std::int32_t status, const std::uint8_t* data,
                            std::uint32_t length) {
    if (!m_socket.IsValid()) return;
    std::vector<std::uint8_t> message(kHeaderBytes, 0);
    Put32(message.data(), kRetSubmit);
    Put32(message.data() + 4, seqnum);
    // A negative status travels as two's complement: -32 becomes FF FF FF E0.
    Put32(message.data() + 20, static_cast<std::uint32_t>(status));
    Put32(message.data() + 24, status == 0 ? length : 0);
    if (status == 0 && data != nullptr) message.insert(message.end(), data, data + length);
    SendAll(message.data(), message.size());
}

void CUsbIpTablet::SendAll(const std::uint8_t* data, std::size_t length) {
    while (length > 0 && m_socket.IsValid()) {
        // MSG_NOSIGNAL turns a closed host end into an error return; without it SIGPIPE would by
        // default end the program before the state is saved.
        const ssize_t n = ::send(m_socket.Get(), data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the host side is gone; the next read notices
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

bool CUsbIpTablet::Pause(std::uint32_t ms) {
    // 1500 ms becomes 1 s and 500000000 ns.
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep writes the remaining time back, so an unrelated signal does not shorten the pause;
    // a set stop flag ends it.
    while (!*m_stop && ::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return !*m_stop;
}

// Where the tablet will be found when it is next plugged in.
CUsbIpTablet::EPlace CUsbIpTablet::PlaceToSave() const {
    // Between two attachments the scheduled destination counts. Without one, as after vanishing,
    // the tablet starts in its application if the model can start it, otherwise in the boot
    // loader.
    if (m_reattach != EPlace::Off) return m_reattach;
    return m_tablet.ApplicationStartable() ? EPlace::Application : EPlace::BootLoader;
}
