/*
 * Plays a USB tablet on the bus through gadgetfs, with two threads. The caller's thread loops in
 * Run: it attaches and detaches the device, answers control requests on ep0 and keeps the restart
 * times. Once the host sets a configuration, a data thread reads output reports, gathers them into
 * frames, has the tablet model execute them and writes the replies. Detaching joins the data
 * thread, so that thread only asks for it through m_leave and Run carries it out. LoadState goes
 * before Run, since it chooses where the tablet first appears.
 */
#include "GadgetTablet.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/usb/gadgetfs.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "UsbTabletState.h"
#include "device/virtual/TabletFrameWriter.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kReportFiller = 0xFF;
constexpr std::size_t kReportBytes = 64;
// Reading this string from the application firmware is the host's way to send the tablet into its
// boot loader.
constexpr std::uint8_t kSwitchStringIndex = 200;
// Also the sleep while off the bus, so a stop, a leave request or a due restart is noticed about
// this late at most.
constexpr int kControlPollMs = 50;
// How often a stalled data thread looks whether it is told to stop (a signal cuts it short).
constexpr std::uint32_t kStalledPassMs = 1000;

// Standard and HID class requests the tablet answers.
constexpr std::uint8_t kGetDescriptor = 6;
constexpr std::uint8_t kSetConfiguration = 9;
constexpr std::uint8_t kSetInterface = 11;
constexpr std::uint8_t kHidSetReport = 0x09;
constexpr std::uint8_t kHidSetIdle = 0x0A;
constexpr std::uint8_t kHidSetProtocol = 0x0B;
// Host to device (bit 7 clear), class request, addressed to an interface.
constexpr std::uint8_t kTypeClassInterface = 0x21;
constexpr std::uint8_t kDeviceToHost = 0x80;

// The controller's file in the gadgetfs folder ("dummy_udc"): the one that is no endpoint.
std::string ControllerFile(const std::string& dir) {
    // Stays empty when the folder cannot be opened or holds no such file; Attach reports both as a
    // missing controller.
    std::string found;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* entry = ::readdir(d)) {
            const std::string name = entry->d_name;
            if (name[0] != '.' && name.rfind("ep", 0) != 0) found = dir + "/" + name;
        }
        ::closedir(d);
    }
    return found;
}

// Endpoint files able to carry interrupt transfers in one direction ("ep1in-bulk", "ep-bin"),
// in name order; isochronous-only endpoints cannot.
std::vector<std::string> EndpointFiles(const std::string& dir, bool in) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* entry = ::readdir(d)) {
            const std::string name = entry->d_name;
            if (name.rfind("ep", 0) != 0 || name == "ep0" || name.find("iso") != std::string::npos)
                continue;
            // The direction is looked for anywhere in the name: "ep-bin" counts as an in endpoint
            // by its last two letters.
            const bool isIn = name.find("in") != std::string::npos;
            const bool isOut = name.find("out") != std::string::npos;
            if (in ? isIn : isOut) names.push_back(dir + "/" + name);
        }
        ::closedir(d);
    }
    // readdir promises no order; sorting makes OpenEndpoints try the candidates in the same order
    // on each run.
    std::sort(names.begin(), names.end());
    return names;
}

// One write, never continued: gadgetfs takes a set of descriptors whole, so a short write counts
// as a refusal.
bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
    return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

}  // namespace

CGadgetTablet::CGadgetTablet(const CVirtualTabletOptions& options,
                             const CUsbTabletIdentity& identity, std::string gadgetDir)
    : m_options(options),
      m_identity(identity),
      m_gadgetDir(std::move(gadgetDir)),
      m_tablet(options),
      m_faults(options) {}

// A std::thread destroyed while joinable ends the program, so the data thread is joined here if
// Run has not done it.
CGadgetTablet::~CGadgetTablet() {
    Detach();
}

bool CGadgetTablet::LoadState(std::string& error) {
    EUsbTabletStart start = EUsbTabletStart::Application;
    if (!LoadUsbTabletState(m_options, m_tablet, start, error)) return false;
    // With Off nothing is due, and Run leaves the tablet off the bus until it is stopped.
    m_reattach = start == EUsbTabletStart::Off          ? EPlace::Off
                 : start == EUsbTabletStart::BootLoader ? EPlace::BootLoader
                                                        : EPlace::Application;
    // Due at once: the first pass of Run attaches it.
    m_reattachAt = Clock::now();
    return true;
}

// Returns false when attaching, polling, reading ep0 or saving the state fails. The state is saved
// on the way out even after a failure.
bool CGadgetTablet::Run(const std::atomic<bool>& stop, std::string& error) {
    bool ok = true;
    while (!stop && ok) {
        // The exchange takes the request and clears it in one step, so it is acted on once.
        const ELeave leave = m_leave.exchange(ELeave::None);
        if (leave != ELeave::None) {
            Detach();
            // After ForGood m_reattach stays Off, and the loop only idles until it is stopped.
            if (leave == ELeave::ToApplication) {
                m_reattach = EPlace::Application;
                m_reattachAt = Clock::now() + std::chrono::milliseconds(m_options.bootDelayMs);
            }
        }
        if (m_leavePending && Clock::now() >= m_leaveAt) RestartIntoBootLoader();
        if (m_place == EPlace::Off && m_reattach != EPlace::Off && Clock::now() >= m_reattachAt) {
            const EPlace place = m_reattach;
            // Cleared before attaching, so one request attaches once; a later detach does not
            // bring the tablet back by itself.
            m_reattach = EPlace::Off;
            ok = Attach(place == EPlace::Application ? EUsbTabletMode::Application
                                                     : EUsbTabletMode::BootLoader,
                        error);
            continue;
        }
        // Off the bus there is no descriptor to poll; the sleep keeps the loop from spinning.
        if (!m_ep0.IsValid()) {
            const timespec wait{0, kControlPollMs * 1000000L};
            ::nanosleep(&wait, nullptr);
            continue;
        }
        pollfd p{m_ep0.Get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, kControlPollMs);
        if (ready < 0 && errno != EINTR) {
            error = std::string("poll on ep0: ") + std::strerror(errno);
            ok = false;
        }
        // Readiness includes error conditions: the read in ServeControl turns those into a
        // message.
        if (ready > 0) ok = ServeControl(error);
    }
    // Taken before Detach, which sets m_place to Off.
    EPlace saved = m_place != EPlace::Off ? m_place : PlaceToSave();
    // A restart already promised to the host but not yet due is saved as done.
    if (m_leavePending && !m_options.neverBoot) saved = EPlace::BootLoader;
    Detach();
    std::string saveError;
    // Saved after Detach, when the data thread has been joined and can no longer change the model.
    if (!SaveUsbTabletState(m_options, m_tablet, saved == EPlace::BootLoader, saveError)) {
        // The first error is the one reported; a save error does not replace it.
        if (ok) error = saveError;
        ok = false;
    }
    return ok;
}

void CGadgetTablet::RestartIntoBootLoader() {
    m_leavePending = false;
    Detach();
    // With neverBoot no return is planned: the tablet leaves the bus and stays away.
    if (!m_options.neverBoot) {
        m_reattach = EPlace::BootLoader;
        m_reattachAt = Clock::now() + std::chrono::milliseconds(m_options.bootDelayMs);
    }
}

bool CGadgetTablet::Attach(EUsbTabletMode mode, std::string& error) {
    const std::string controller = ControllerFile(m_gadgetDir);
    m_ep0.Reset(controller.empty() ? -1 : ::open(controller.c_str(), O_RDWR | O_CLOEXEC));
    if (!m_ep0.IsValid()) {
        error = "no gadgetfs controller file in " + m_gadgetDir + ": " + std::strerror(errno);
        return false;
    }
    // Writing the descriptors binds the controller: the device appears on the bus.
    if (!WriteAll(m_ep0.Get(), GadgetDeviceConfig(mode, m_identity))) {
        error = controller + ": descriptors refused: " + std::strerror(errno);
        m_ep0.Reset();
        return false;
    }
    // Set only once the controller is bound, so a failed attach leaves the tablet Off.
    m_place = mode == EUsbTabletMode::Application ? EPlace::Application : EPlace::BootLoader;
    // A power-up of the boot loader: nothing of an earlier attachment is left.
    m_tablet.Restart();
    // A frame half received before the detach must not be completed by bytes of the new
    // attachment. No data thread runs yet, so the readers need no lock.
    m_applicationReader.Reset();
    m_reader.Reset();
    return true;
}

// The data thread goes first: it uses m_in and m_out, whose descriptors m_endpoints owns and
// closes. Calling this when already off the bus does no harm.
void CGadgetTablet::Detach() {
    StopDataThread();
    m_endpoints.clear();
    m_in = m_out = -1;
    // Closing the controller file unbinds it: the device leaves the bus.
    m_ep0.Reset();
    m_place = EPlace::Off;
}

bool CGadgetTablet::ServeControl(std::string& error) {
    usb_gadgetfs_event events[5];
    const ssize_t n = ::read(m_ep0.Get(), events, sizeof events);
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) return true;
        error = std::string("reading ep0 events: ") + std::strerror(errno);
        return false;
    }
    for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof events[0]); ++i) {
        if (events[i].type != GADGETFS_SETUP) continue;  // connect, disconnect, suspend
        std::uint8_t setup[8];
        // Copied as raw bytes, in the order they have on the wire; AnswerSetup puts the 16-bit
        // fields together itself, whatever the machine's byte order.
        std::memcpy(setup, &events[i].u.setup, sizeof setup);
        AnswerSetup(setup);
        if (!m_ep0.IsValid()) break;  // the request took the tablet off the bus
    }
    return true;
}

// Runs on the control thread. Each request ends in one Reply, Acknowledge or Stall, except the
// switch string without a restart delay, which takes the tablet off the bus unanswered.
void CGadgetTablet::AnswerSetup(const std::uint8_t* setup) {
    const std::uint8_t type = setup[0];
    const std::uint8_t request = setup[1];
    // USB sends the low byte first: C8 03 gives 0x03C8, which is descriptor type 3 (string), index
    // 200, the switch string.
    const std::uint16_t value = static_cast<std::uint16_t>(setup[2] | (setup[3] << 8));
    const std::uint16_t length = static_cast<std::uint16_t>(setup[6] | (setup[7] << 8));
    const EUsbTabletMode mode =
        m_place == EPlace::Application ? EUsbTabletMode::Application : EUsbTabletMode::BootLoader;
    const bool in = (type & kDeviceToHost) != 0;
    if (in && request == kGetDescriptor) {
        const std::uint8_t descriptorType = static_cast<std::uint8_t>(value >> 8);
        const std::uint8_t index = static_cast<std::uint8_t>(value & 0xFF);
        if (descriptorType == 3 && index == kSwitchStringIndex &&
            mode == EUsbTabletMode::Application) {
            if (m_options.restartDelayMs > 0) {
                // This firmware answers first and restarts a while later, on the bus meanwhile.
                if (!m_leavePending) {
                    // Only the first request sets the time; a host that asks again does not put
                    // the restart off.
                    m_leavePending = true;
                    m_leaveAt = Clock::now() + std::chrono::milliseconds(m_options.restartDelayMs);
                }
                // The answer is string 1, not a string of the index asked for.
                Reply(UsbStringDescriptor(1, mode), length);
                return;
            }
            // The application firmware restarts into its boot loader instead of answering.
            RestartIntoBootLoader();
            return;
        }
        // Stays empty for a type not handled below, and the request is then stalled.
        std::vector<std::uint8_t> answer;
        if (descriptorType == 3) answer = UsbStringDescriptor(index, mode);
        if (descriptorType == 0x21) answer = HidClassDescriptor();
        if (descriptorType == 0x22) answer = HidReportDescriptor();
        if (answer.empty()) {
            Stall(true);
        } else {
            Reply(answer, length);
        }
        return;
    }
    if (type == 0 && request == kSetConfiguration) {
        // A host may set a configuration again: the old thread and endpoints go before new ones
        // are opened.
        StopDataThread();
        m_endpoints.clear();
        m_in = m_out = -1;
        // Configuration 0 means not configured: the endpoints stay closed and no data thread
        // starts.
        if ((value & 0xFF) != 0 && OpenEndpoints()) {
            // Cleared before the thread starts: an earlier StopDataThread leaves it true, and
            // DataLoop would return at once.
            m_dataStop = false;
            m_data = std::thread([this] { DataLoop(); });
        }
        Acknowledge(0);
        return;
    }
    if ((type == 1 && request == kSetInterface) ||
        (type == kTypeClassInterface &&
         (request == kHidSetIdle || request == kHidSetProtocol || request == kHidSetReport))) {
        // The data of a SET_REPORT is read and discarded; only reports from the out endpoint reach
        // the frame readers.
        Acknowledge(length);
        return;
    }
    Stall(in);
}

void CGadgetTablet::Reply(const std::vector<std::uint8_t>& data, std::uint16_t length) {
    // The host may ask for less than there is: of a 34-byte descriptor asked for with length 9, 9
    // bytes go out.
    const std::size_t n = std::min<std::size_t>(data.size(), length);
    (void)::write(m_ep0.Get(), data.data(), n);
}

// Reading is what completes a host-to-device request in gadgetfs, also with length 0, where there
// is no data stage.
void CGadgetTablet::Acknowledge(std::uint16_t length) {
    std::uint8_t data[256];
    (void)::read(m_ep0.Get(), data, std::min<std::size_t>(length, sizeof data));
}

// gadgetfs stalls a request when the program goes the wrong way in its data stage.
void CGadgetTablet::Stall(bool deviceToHost) {
    std::uint8_t none = 0;
    if (deviceToHost) {
        (void)::read(m_ep0.Get(), &none, 0);
    } else {
        (void)::write(m_ep0.Get(), &none, 0);
    }
}

// True only when interface 0 has both its in and its out endpoint. Endpoints opened before a
// failure stay in m_endpoints until it is next cleared.
bool CGadgetTablet::OpenEndpoints() {
    std::vector<std::string> ins = EndpointFiles(m_gadgetDir, true);
    std::vector<std::string> outs = EndpointFiles(m_gadgetDir, false);
    const EUsbTabletMode mode =
        m_place == EPlace::Application ? EUsbTabletMode::Application : EUsbTabletMode::BootLoader;
    for (const CUsbTabletEndpoint& endpoint : UsbTabletEndpoints(mode)) {
        const bool in = (endpoint.address & 0x80) != 0;
        std::vector<std::string>& candidates = in ? ins : outs;
        CUniqueFd fd;
        // The first free endpoint of the controller that takes the descriptor.
        while (!fd.IsValid() && !candidates.empty()) {
            fd.Reset(::open(candidates.front().c_str(), O_RDWR | O_CLOEXEC));
            // Removed whether it is taken or refused, so no file is tried twice and two
            // descriptors never share one.
            candidates.erase(candidates.begin());
            if (fd.IsValid() && !WriteAll(fd.Get(), GadgetEndpointConfig(endpoint.address))) {
                fd.Reset();
            }
        }
        if (!fd.IsValid()) return false;
        // Only interface 0 carries frames; the others are just held open. The number is read
        // before the move, which empties fd.
        if (endpoint.interfaceNumber == 0) (in ? m_in : m_out) = fd.Get();
        m_endpoints.push_back(std::move(fd));
    }
    return m_in >= 0 && m_out >= 0;
}

// Never to be called from the data thread, which cannot join itself. SIGUSR1 needs a handler
// installed without SA_RESTART: by default the signal ends the program, and with that flag the
// read would resume.
void CGadgetTablet::StopDataThread() {
    if (!m_data.joinable()) return;
    // Set before the first signal, so that the thread finds it true when its read is interrupted.
    m_dataStop = true;
    // Blocking endpoint I/O ends with EINTR when a signal arrives; one sent before the thread
    // entered its read would be lost, so the signal goes again until the thread has left.
    std::atomic<bool> joined{false};
    // A thread of its own, since join blocks this one while the signals must go on.
    std::thread killer([&] {
        while (!joined) {
            ::pthread_kill(m_data.native_handle(), SIGUSR1);
            const timespec wait{0, 5 * 1000000L};
            ::nanosleep(&wait, nullptr);
        }
    });
    m_data.join();
    joined = true;
    killer.join();
}

void CGadgetTablet::DataLoop() {
    std::uint8_t report[kReportBytes];
    while (!m_dataStop) {
        if (m_stalled) {
            // No read is queued on the endpoint from now on: the host's transfers stay pending.
            while (Pause(kStalledPassMs)) {
            }
            return;
        }
        const ssize_t n = ::read(m_out, report, sizeof report);
        // Back to the loop's condition, where a stop ends the thread; any other signal just leads
        // to a new read.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the host reset or left the configuration
        if (m_place != EPlace::BootLoader) {
            // The application firmware carries out none of them; the model notes every frame.
            for (ssize_t i = 0; i < n; ++i) {
                // Push keeps its place between reports, so a frame may span several of them.
                if (m_applicationReader.Push(report[i]) == EFrameEvent::Complete) {
                    m_tablet.ReceivedInApplication();
                }
            }
            continue;
        }
        // Decided per report, before any byte reaches m_reader: a dropped one leaves a gap in its
        // frame.
        if (m_faults.OnOutput(report, static_cast<std::uint32_t>(n)) == EReportFate::Dropped) {
            continue;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (m_reader.Push(report[i]) != EFrameEvent::Complete) continue;
            CarryOut(m_reader.Payload(), m_reader.PayloadLength());
            // The rest of the report is not carried out: the tablet has left, and Run will join
            // this thread.
            if (m_leave != ELeave::None || m_dataStop) return;
        }
    }
}

void CGadgetTablet::CarryOut(const std::uint8_t* payload, std::uint16_t length) {
    // The tablet is busy for the command's duration and reads nothing meanwhile.
    if (length == 0 || !Pause(m_tablet.DurationMs(payload[0]))) return;
    std::uint8_t reply[kTabletReplyMax];
    std::uint8_t replyLength = 0;
    switch (m_tablet.Execute(payload, length, reply, replyLength)) {
        case ETabletAction::Reply: {
            std::uint32_t delay = m_options.replyDelayMs;
            // The delays add up: 20 ms for replies and 500 ms for late boot info make 520 ms.
            if (reply[0] == kTabletReadBootInfo) delay += m_options.lateBootInfoMs;
            // A stop during the delay drops the reply, though the command has been executed.
            if (!Pause(delay)) break;
            SendReply(reply, replyLength);
            // Checked after sending, so the chosen command still gets its answer. Frames left in
            // the current report are carried out too; DataLoop looks at m_stalled before its next
            // read.
            if (reply[0] == m_stallAfter && !m_stalled) {
                m_stalled = true;
                std::fprintf(stderr,
                             "mendrix-usb-tablet: answered %s; output reports are no "
                             "longer read\n",
                             UsbTabletCommandName(reply[0]));
            }
            break;
        }
        case ETabletAction::RunApplication:
            // Only a request: calling Detach here would make this thread join itself.
            m_leave = ELeave::ToApplication;
            break;
        case ETabletAction::Vanish:
            m_leave = ELeave::ForGood;
            break;
        case ETabletAction::None:
            break;
    }
}

void CGadgetTablet::SendReply(const std::uint8_t* payload, std::uint8_t length) {
    std::uint8_t frame[TabletFrameSize(kTabletReplyMax)];
    const std::uint16_t size = EncodeTabletFrame(payload, length, frame, sizeof frame);
    // A frame of 70 bytes takes two reports: 64 bytes, then 6 with 58 filler bytes behind them.
    for (std::uint16_t at = 0; at < size; at += kReportBytes) {
        std::uint8_t report[kReportBytes];
        std::memset(report, kReportFiller, sizeof report);
        const std::size_t used = std::min<std::size_t>(kReportBytes, size - at);
        std::memcpy(report, frame + at, used);
        // Only the frame's bytes are shown to the faults, not the filler. After a dropped report
        // the following ones still go out.
        if (m_faults.OnInput(report, static_cast<std::uint32_t>(used)) == EReportFate::Dropped) {
            continue;
        }
        // An interrupted write is tried again unless the thread is to stop.
        while (::write(m_in, report, sizeof report) < 0 && errno == EINTR && !m_dataStop) {
        }
    }
}

// False when the thread is to stop, so callers give up what they were about to do. For example,
// 1500 ms becomes 1 s and 500000000 ns.
bool CGadgetTablet::Pause(std::uint32_t ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep puts the remaining time back into left, so a signal does not lengthen the pause.
    while (!m_dataStop && ::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return !m_dataStop;
}

// Where the tablet will be found when it is next plugged in.
CGadgetTablet::EPlace CGadgetTablet::PlaceToSave() const {
    // A tablet stopped during its boot delay is saved where it was heading.
    if (m_reattach != EPlace::Off) return m_reattach;
    return m_tablet.ApplicationStartable() ? EPlace::Application : EPlace::BootLoader;
}
