/*
 * Simulates a tablet on a USB bus in memory: callers open handles, write reports and wait for
 * input, while one timer thread does what falls due later. Written reports go byte by byte into a
 * frame reader, complete frames queue as commands, and the timer thread carries these out,
 * schedules the answers and copies them into the rings of open handles. All of it shares m_mutex;
 * m_timerCv tells the timer thread that its next deadline may have changed, m_ioCv tells waiting
 * callers that state moved. Leaving and joining the bus both raise m_generation, which kills the
 * handles opened before.
 */
#include "device/virtual/VirtualTabletPlatform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "device/virtual/TabletFrameWriter.h"
#include "system/FileIdentity.h"

#if !defined(MENDRIX_VENDOR_ID) || !defined(MENDRIX_BOOT_PRODUCT_ID)
#error "MENDRIX_VENDOR_ID and MENDRIX_BOOT_PRODUCT_ID come from cmake/DeviceIds.cmake"
#endif

namespace {

constexpr std::uint32_t kApplicationInterfaces = 3;
constexpr std::uint32_t kBootLoaderInterfaces = 1;
constexpr std::uint32_t kSwitchStringIndex = 200;
constexpr std::uint8_t kReportFiller = 0xFF;
constexpr auto kUsbFrame = std::chrono::milliseconds(1);
static_assert(TabletFrameSize(kTabletReplyMax) <= 16, "CReply::frame holds any answer");

// Writes `text` as the UTF-16LE string descriptor text a HID string request returns, cut to
// the buffer and NUL-terminated when there is room.
bool PutUtf16(const char* text, void* buffer, std::uint32_t size) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::uint32_t length = static_cast<std::uint32_t>(std::strlen(text));
    std::uint32_t at = 0;
    // `i <= length` takes in the terminator, and `at + 1 < size` writes whole characters only.
    // "Boot" in 10 bytes gets four characters and the NUL; in 6 bytes it is cut to "Boo" without
    // one; a size of 0 writes nothing. A cut text still counts as answered.
    for (std::uint32_t i = 0; i <= length && at + 1 < size; ++i, at += 2) {
        out[at] = static_cast<std::uint8_t>(text[i]);  // ASCII only: high byte 0
        out[at + 1] = 0;
    }
    return true;
}

}  // namespace

// One open of one interface. It is usable while `generation` equals the platform's m_generation;
// SendReply() fills `input` and ReadReport() empties it, so each handle reads at its own pace.
struct CVirtualTabletPlatform::CHandle {
    HidHandle id = kNoHandle;
    std::uint32_t generation = 0;
    std::uint32_t interfaceNumber = 0;
    CFixedRing<CTimedReport, 64> input;
};

CVirtualTabletPlatform::CVirtualTabletPlatform(const CVirtualTabletOptions& options,
                                               const CTabletState* saved, std::string usbPort)
    : m_options(options), m_usbPort(std::move(usbPort)), m_tablet(options), m_faults(options) {
    EVirtualTabletMode mode = EVirtualTabletMode::Application;
    if (saved != nullptr && saved->flash.size() == kTabletFlashSize) {
        m_tablet.Restore(saved->flash.data(), saved->startable);
        mode = saved->mode;
    }
    // start_in_boot wins over the saved mode. A tablet saved in application mode then differs from
    // its file, so m_asLoaded below becomes false and SaveState() will write it.
    if (m_options.startInBoot) mode = EVirtualTabletMode::BootLoader;
    // A new tablet (no file yet) that this run never touches leaves no file behind.
    m_asLoaded = saved == nullptr || (mode == saved->mode && !m_options.absent);
    if (!m_options.absent) {
        // Plugged in before anybody listens: no arrival notice.
        m_mode = mode;
        // Done by hand rather than through Attach(), which would also count an arrival in the
        // stats.
        ++m_generation;
    }
    // Everything above is set without the mutex, which holds only because no second thread exists
    // before this line.
    m_timer = std::thread([this] { TimerLoop(); });
}

CResult<std::unique_ptr<CVirtualTabletPlatform>> CVirtualTabletPlatform::Create(
    const CVirtualTabletOptions& options, const std::string& usbPort) {
    if (options.statePath.empty()) {
        return std::make_unique<CVirtualTabletPlatform>(options, nullptr, usbPort);
    }
    CTabletState saved;
    const CResult<ETabletStateRead> read = ReadTabletStateFile(options.statePath, saved);
    if (read.Failed()) return read.Error();
    // A read that succeeds without loading anything is no error: the tablet then starts fresh.
    const bool loaded = read.Value() == ETabletStateRead::Loaded;
    return std::make_unique<CVirtualTabletPlatform>(options, loaded ? &saved : nullptr, usbPort);
}

CVirtualTabletPlatform::~CVirtualTabletPlatform() {
    {
        // The flag is set under the mutex so that the timer thread cannot test it, miss the
        // notification and then sleep for good. The lock must be released again before join(),
        // because that thread needs it to leave its wait. Nothing is saved here; SaveState() has
        // to be called earlier.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_timerCv.notify_all();
    m_ioCv.notify_all();
    m_timer.join();
}

std::uint16_t CVirtualTabletPlatform::VendorId() {
    return MENDRIX_VENDOR_ID;
}
std::uint16_t CVirtualTabletPlatform::ProductId() {
    return MENDRIX_BOOT_PRODUCT_ID;
}

// The mode is part of the path, so a path listed in application mode no longer opens once the
// tablet is in its boot loader. Interface 2 at port 1-1 in application mode starts
// "virtual:usb-1-1:1.2:app" and ends "mi_02".
std::string CVirtualTabletPlatform::InterfacePath(EVirtualTabletMode mode,
                                                  std::uint32_t interfaceNumber,
                                                  const std::string& usbPort) {
    char path[128];
    const char* role = mode == EVirtualTabletMode::BootLoader ? "boot" : "app";
    std::snprintf(path, sizeof path, "virtual:usb-%s:1.%u:%s&vid_%04x&pid_%04x&mi_0%u",
                  usbPort.c_str(), interfaceNumber, role, VendorId(), ProductId(), interfaceNumber);
    return path;
}

bool CVirtualTabletPlatform::OwnsNode(const std::string& node) const {
    // The closing colon matters: without it port "1-1" would also claim the nodes of "1-10".
    return node.starts_with("virtual:usb-" + m_usbPort + ":");
}

std::string CVirtualTabletPlatform::HoldKeyOf(const HidInterfaceInfo& listed) const {
    if (m_options.statePath.empty() || listed.usbPort.empty()) return {};
    // The file itself names the tablet, not the path a program was given: a hard link, a link,
    // a bind-mounted or linked folder, a relative path all give one key. A file that does not
    // exist yet is named by its folder's identity and its own name.
    const std::string file = FileIdentity(m_options.statePath);
    if (!file.empty()) return "virtual tablet " + file;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(m_options.statePath, error);
    if (!error) {
        const std::string folder = FileIdentity(absolute.parent_path().string());
        if (!folder.empty()) {
            return "virtual tablet in " + folder + " named " + absolute.filename().string();
        }
    }
    // Last resort, when neither the file nor its folder could be identified: the path's text. Two
    // hard links to one file would differ here.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
    return "virtual tablet " + (error ? m_options.statePath : canonical.string());
}

bool CVirtualTabletPlatform::Load() {
    return true;
}

// Zero while off the bus is what makes enumeration list nothing, Open() find nothing and
// QueueNotices() queue nothing. The caller holds m_mutex.
std::uint32_t CVirtualTabletPlatform::InterfaceCount() const {
    if (m_mode == EVirtualTabletMode::Application) return kApplicationInterfaces;
    if (m_mode == EVirtualTabletMode::BootLoader) return kBootLoaderInterfaces;
    return 0;
}

bool CVirtualTabletPlatform::EnumerateInterfaces(std::vector<HidInterfaceInfo>& interfaces) {
    std::lock_guard<std::mutex> lock(m_mutex);
    interfaces.clear();
    for (std::uint32_t i = 0; i < InterfaceCount(); ++i) {
        HidInterfaceInfo listed;
        listed.node = InterfacePath(m_mode, i, m_usbPort);
        listed.hasIds = true;
        listed.vendorId = VendorId();
        listed.productId = ProductId();
        listed.interfaceNumber = static_cast<std::int32_t>(i);
        listed.usbPort = m_usbPort;
        interfaces.push_back(std::move(listed));
    }
    // An empty bus is a successful listing of nothing, not a failure.
    return true;
}

// Only paths of the present mode match; any other gives Missing. `error` may be null and is left
// alone on success.
HidHandle CVirtualTabletPlatform::Open(const std::string& path, HidOpenMode, HidOpenError* error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    HidOpenError code = HidOpenError::Missing;
    for (std::uint32_t i = 0; i < InterfaceCount(); ++i) {
        if (path != InterfacePath(m_mode, i, m_usbPort)) continue;
        // Handles that died with a bus change still count towards the limit until they are closed.
        if (m_handles.size() >= kMaxHandles) {
            code = HidOpenError::Busy;
            break;
        }
        auto handle = std::make_unique<CHandle>();
        // Numbers only count up, so a stale handle does not come to mean a newer open.
        handle->id = ++m_lastHandle;
        handle->generation = m_generation;
        handle->interfaceNumber = i;
        m_handles.push_back(std::move(handle));
        return m_lastHandle;
    }
    if (error != nullptr) *error = code;
    return kNoHandle;
}

void CVirtualTabletPlatform::Close(HidHandle handle) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An unknown handle removes nothing. Erasing under a waiting reader works because
        // ReadReport() looks its handle up again after each wait.
        std::erase_if(m_handles, [handle](const auto& h) { return h->id == handle; });
    }
    // A read or write still waiting on that handle ends now.
    m_ioCv.notify_all();
}

// Gives null for an unknown handle and for one from before the last bus change. A handle opened at
// generation 1 stays dead after a restart: leaving makes it 2, coming back 3. The pointer holds
// only while the caller keeps m_mutex.
CVirtualTabletPlatform::CHandle* CVirtualTabletPlatform::LiveHandle(HidHandle handle) {
    for (auto& h : m_handles) {
        if (h->id == handle) return h->generation == m_generation ? h.get() : nullptr;
    }
    return nullptr;
}

bool CVirtualTabletPlatform::GetAttributes(HidHandle handle, std::uint16_t& vendorId,
                                           std::uint16_t& productId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (LiveHandle(handle) == nullptr) return false;
    vendorId = VendorId();
    productId = ProductId();
    return true;
}

CStringRequestResult CVirtualTabletPlatform::GetIndexedString(HidHandle handle, std::uint32_t index,
                                                              void* buffer, std::uint32_t size) {
    // Every request of the model reaches the tablet: none fails before it is sent.
    return {AnswerString(handle, index, buffer, size), {}};
}

bool CVirtualTabletPlatform::AnswerString(HidHandle handle, std::uint32_t index, void* buffer,
                                          std::uint32_t size) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (LiveHandle(handle) == nullptr) return false;
    if (index == 1) return PutUtf16("Mendrix", buffer, size);
    if (index == 2) return PutUtf16("Virtual tablet", buffer, size);
    if (index != kSwitchStringIndex || m_mode != EVirtualTabletMode::Application) return false;
    // From here on the tablet's mode is going to change, so its state must be written back.
    m_asLoaded = false;
    if (m_options.restartDelayMs > 0) {
        // This firmware answers first and restarts a while later, still taking reports meanwhile.
        if (!m_leavePending) {
            // Only the first request sets the time: with a delay of 500 ms, a second request 300
            // ms later is answered too, but the tablet still leaves at 500 ms.
            m_leavePending = true;
            m_leaveAt = Clock::now() + std::chrono::milliseconds(m_options.restartDelayMs);
        }
        lock.unlock();
        // The timer thread may be asleep without a deadline or with a later one; it must wake to
        // take m_leaveAt into account.
        m_timerCv.notify_all();
        return PutUtf16("Boot", buffer, size);
    }
    // The application firmware restarts into its boot loader instead of answering.
    RestartIntoBootLoader();
    lock.unlock();
    m_timerCv.notify_all();
    // False is therefore what the caller sees when the switch has worked: the handle it asked
    // through is already dead.
    return false;
}

void CVirtualTabletPlatform::Unplug() {
    {
        std::lock_guard lock(m_mutex);
        m_leavePending = false;
        // Otherwise a tablet pulled out during its boot delay would come back by itself when the
        // delay ends.
        m_reattachPending = false;
        if (m_mode != EVirtualTabletMode::Off) Leave();
    }
    m_timerCv.notify_all();
}

void CVirtualTabletPlatform::PlugIn(EVirtualTabletMode mode) {
    {
        std::lock_guard lock(m_mutex);
        if (m_mode == EVirtualTabletMode::Off && mode != EVirtualTabletMode::Off) {
            // A return still due would attach the tablet a second time, so plugging in replaces
            // it.
            m_reattachPending = false;
            Attach(mode);
        }
    }
    m_timerCv.notify_all();
}

// Does not wake the timer thread: a caller on another thread must notify m_timerCv afterwards, or
// the return could come late. With neverBoot no return is set and the tablet stays off.
void CVirtualTabletPlatform::RestartIntoBootLoader() {
    Leave();
    if (!m_options.neverBoot) {
        m_reattachPending = true;
        m_reattachAt = Clock::now() + std::chrono::milliseconds(m_options.bootDelayMs);
        m_reattachMode = EVirtualTabletMode::BootLoader;
    }
}

EHidWrite CVirtualTabletPlatform::WriteReport(HidHandle handle, const std::uint8_t* report,
                                              std::uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_stopping || LiveHandle(handle) == nullptr) return EHidWrite::Failed;
    if (m_options.usbTiming) {
        // A full-speed interrupt endpoint takes one report per 1 ms frame.
        const TimePoint now = Clock::now();
        // m_nextOutSlot is the end of the last slot booked. With now at 10 ms and the last slot
        // ending at 12, this report is done at 13; on an idle bus it is done at 11.
        const TimePoint done = std::max(now, m_nextOutSlot) + kUsbFrame;
        // Decided before waiting, and no slot is booked: in that example a timeout of 2 ms gives
        // up at once. With usbTiming a timeout of 0 cannot succeed.
        if (done > now + std::chrono::milliseconds(timeoutMs)) return EHidWrite::TimedOut;
        m_nextOutSlot = done;
        // The wait releases the mutex, so others can book later slots, and it ends early only when
        // the handle dies or the platform stops. Both have to be tested again afterwards.
        m_ioCv.wait_until(lock, done, [&] { return m_stopping || LiveHandle(handle) == nullptr; });
        if (m_stopping || LiveHandle(handle) == nullptr) return EHidWrite::Failed;
    }
    // Parsing happens on the caller's thread; only carrying out the commands is left to the timer
    // thread. A report lost to the drop fault is still reported as Written, as the sender could
    // not tell.
    ReceiveOutput(report);
    lock.unlock();
    m_timerCv.notify_all();
    return EHidWrite::Written;
}

void CVirtualTabletPlatform::ReceiveOutput(const std::uint8_t* report) {
    m_asLoaded = false;
    ++m_stats.reportsWritten;
    std::uint8_t data[kHidReportDataSize];
    // Byte 0 is the report ID and not part of the frame stream. The copy also lets a corrupt fault
    // change bytes without touching the caller's buffer.
    std::memcpy(data, report + 1, sizeof data);
    if (!Count(m_faults.OnOutput(data, sizeof data))) return;
    if (m_mode != EVirtualTabletMode::BootLoader) {
        // The application firmware carries out none of them; the model notes every frame.
        for (std::uint8_t byte : data) {
            if (m_applicationReader.Push(byte) == EFrameEvent::Complete) {
                m_tablet.ReceivedInApplication();
            }
        }
        return;
    }
    // m_reader keeps its place between calls, so a frame may span several reports, and one report
    // may finish one frame and begin another.
    for (std::uint8_t byte : data) {
        const EFrameEvent event = m_reader.Push(byte);
        if (event == EFrameEvent::Rejected) ++m_stats.framesRejected;
        if (event != EFrameEvent::Complete) continue;
        // Counted before the queue is tried: a frame lost to a full queue shows up in
        // framesReceived and in framesRejected.
        ++m_stats.framesReceived;
        CCommand command;
        command.length = m_reader.PayloadLength();
        // Relies on the reader's payload length not exceeding kTabletFrameCapacity.
        std::memcpy(command.payload, m_reader.Payload(), command.length);
        // A full receive queue loses the frame, as a busy device's buffer would.
        if (!m_commands.Push(command)) ++m_stats.framesRejected;
    }
}

// A corrupted report still travels on; only a dropped one returns false.
bool CVirtualTabletPlatform::Count(EReportFate fate) {
    if (fate == EReportFate::Dropped) ++m_stats.reportsDropped;
    if (fate == EReportFate::Corrupted) ++m_stats.reportsCorrupted;
    return fate != EReportFate::Dropped;
}

bool CVirtualTabletPlatform::ReadReport(HidHandle handle, std::uint8_t* report,
                                        std::uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const TimePoint deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        // Looked up anew on every pass, because the wait below releases the mutex and the handle
        // may be closed or dead by then.
        CHandle* h = LiveHandle(handle);
        if (m_stopping || h == nullptr) return false;
        const TimePoint now = Clock::now();
        const CTimedReport* front = h->input.Front();
        if (front != nullptr && front->availableAt <= now) {
            std::memcpy(report, front->bytes, kHidReportSize);
            h->input.Pop();
            ++m_stats.reportsRead;
            return true;
        }
        // Tested after the queue, so a timeout of 0 still takes a report that is ready.
        if (now >= deadline) return false;
        TimePoint wake = deadline;
        // With usbTiming the front report may still be crossing the bus. If it arrives in 3 ms and
        // the deadline is 100 ms away, the thread wakes at 3 ms; a wake-up for nothing just loops.
        if (front != nullptr) wake = std::min(wake, front->availableAt);
        m_ioCv.wait_until(lock, wake);
    }
}

bool CVirtualTabletPlatform::RegisterDeviceNotifications(INotifyTarget* target) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_target = target;
    return true;
}

void CVirtualTabletPlatform::UnregisterDeviceNotifications() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Cleared before the wait, so no new post to this target can start and only the one in
    // progress has to be waited out.
    m_target = nullptr;
    // Once this returns, the target may be destroyed: wait out a post in progress (unless the
    // target itself unregisters from inside that post).
    if (std::this_thread::get_id() == m_timer.get_id()) return;
    m_ioCv.wait(lock, [this] { return !m_posting; });
}

EVirtualTabletMode CVirtualTabletPlatform::Mode() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mode;
}

bool CVirtualTabletPlatform::WaitForMode(EVirtualTabletMode mode,
                                         std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The mode is tested when this thread gets to run, so one the tablet passes through quickly
    // can be missed.
    return m_ioCv.wait_for(lock, timeout, [&] { return m_mode == mode; });
}

bool CVirtualTabletPlatform::WaitUntilSettled(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_ioCv.wait_for(lock, timeout, [this] { return SettledLocked(); });
}

// Input that no one has read does not count as unsettled, nor does being off the bus with no
// return due.
bool CVirtualTabletPlatform::SettledLocked() const {
    if (m_reattachPending || m_leavePending || m_busy || m_posting || !m_commands.Empty() ||
        !m_notices.Empty()) {
        return false;
    }
    for (const CReply& slot : m_replies) {
        if (slot.used) return false;
    }
    return true;
}

CVirtualTabletStats CVirtualTabletPlatform::Stats() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    CVirtualTabletStats stats = m_stats;
    stats.programFrames = m_tablet.ProgramFrames();
    stats.refusedFrames = m_tablet.RefusedFrames();
    stats.applicationFrames = m_tablet.ApplicationFrames();
    return stats;
}

void CVirtualTabletPlatform::ReadFlash(std::uint32_t address, std::uint8_t* out,
                                       std::uint32_t length) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (std::uint32_t i = 0; i < length; ++i) out[i] = m_tablet.Flash().Read(address + i);
}

CError CVirtualTabletPlatform::SaveState(std::chrono::milliseconds settleBound) {
    if (m_options.statePath.empty()) return {};
    // A command still under way when the bound runs out is lost, as if the power went.
    (void)WaitUntilSettled(settleBound);
    CTabletState state;
    state.flash.resize(kTabletFlashSize);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Tested after the settling, since a command finished meanwhile counts. The flash is
        // copied under the mutex and the file written after its release, so disk time does not
        // hold up the bus.
        if (m_asLoaded) return {};
        state.mode = ModeToSaveLocked();
        state.startable = m_tablet.ApplicationStartable();
        std::memcpy(state.flash.data(), m_tablet.Flash().Bytes(), kTabletFlashSize);
    }
    return WriteTabletStateFile(m_options.statePath, state);
}

// Where the tablet will be found when it is next looked for.
EVirtualTabletMode CVirtualTabletPlatform::ModeToSaveLocked() const {
    // Comes before the m_mode test: the tablet is still in application mode, but has already
    // accepted the switch.
    if (m_leavePending && !m_options.neverBoot) return EVirtualTabletMode::BootLoader;
    if (m_mode != EVirtualTabletMode::Off) return m_mode;
    if (m_reattachPending) return m_reattachMode;
    // Gone for good (unplugged, never booted, or absent): at the next power-up its boot loader
    // starts the application only if there is one that can run.
    return m_tablet.ApplicationStartable() ? EVirtualTabletMode::Application
                                           : EVirtualTabletMode::BootLoader;
}

// ---- the bus -------------------------------------------------------------------------------

void CVirtualTabletPlatform::Leave() {
    // Must precede the change of m_mode: the notices take their paths and their number from the
    // mode being left, and Off has no interfaces. Any return is up to the caller, which sets it
    // after this call.
    QueueNotices(DeviceEvent::RemoveComplete);
    m_mode = EVirtualTabletMode::Off;
    m_leavePending = false;
    m_applicationReader.Reset();
    ++m_generation;  // every open handle is dead from now on
    ++m_stats.departures;
    // The device loses everything but its flash.
    m_reader.Reset();
    m_commands.Clear();
    m_busy = false;
    for (CReply& reply : m_replies) reply.used = false;
    for (auto& h : m_handles) h->input.Clear();
    // Waiting readers and writers wake, find their handle dead and fail now instead of at their
    // timeout.
    m_ioCv.notify_all();
}

void CVirtualTabletPlatform::Attach(EVirtualTabletMode mode) {
    // The reverse of Leave(): the new mode is set first, so that the arrival notices name the new
    // interfaces.
    m_mode = mode;
    ++m_generation;
    ++m_stats.arrivals;
    m_tablet.Restart();
    m_reader.Reset();
    m_applicationReader.Reset();
    QueueNotices(DeviceEvent::Arrival);
    m_ioCv.notify_all();
}

// One switch to the boot loader queues four notices: three removals and one arrival.
void CVirtualTabletPlatform::QueueNotices(DeviceEvent event) {
    for (std::uint32_t i = 0; i < InterfaceCount(); ++i) {
        DeviceChangeNotice notice;
        notice.event = event;
        const std::string path = InterfacePath(m_mode, i, m_usbPort);
        std::snprintf(notice.path, sizeof notice.path, "%s", path.c_str());
        // Sixteen notices cover several trips; a listener that falls that far behind loses some.
        (void)m_notices.Push(notice);
    }
}

// ---- the timer thread ----------------------------------------------------------------------

void CVirtualTabletPlatform::TimerLoop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping) {
        RunDue(Clock::now());
        if (PostNotices(lock)) continue;  // the state may have moved while unlocked
        m_ioCv.notify_all();              // for WaitUntilSettled()
        TimePoint next;
        // The mutex is held from RunDue() up to the wait, so no work can slip in unseen. Without a
        // deadline the thread sleeps until notified, so whoever adds work must notify m_timerCv.
        if (NextDeadline(next)) {
            m_timerCv.wait_until(lock, next);
        } else {
            m_timerCv.wait(lock);
        }
    }
}

void CVirtualTabletPlatform::RunDue(TimePoint now) {
    if (m_leavePending && m_leaveAt <= now) RestartIntoBootLoader();
    if (m_reattachPending && m_reattachAt <= now) {
        m_reattachPending = false;
        Attach(m_reattachMode);
    }
    // Runs until neither has anything left to do. Commands that are due go before answers, so one
    // that takes the tablet off the bus also discards the answers still waiting.
    while (RunCommands(now) || SendDueReplies(now)) {
    }
}

// Starts the next command or finishes the one under way; true when something happened.
bool CVirtualTabletPlatform::RunCommands(TimePoint now) {
    CCommand* command = m_commands.Front();
    if (command == nullptr) return false;
    if (!m_busy) {
        m_busy = true;
        // The time runs from when the command is started, not from its arrival. A duration of 0
        // finishes it in this same call.
        m_busyUntil = now + std::chrono::milliseconds(m_tablet.DurationMs(command->payload[0]));
    }
    if (m_busyUntil > now) return false;
    // Copied because Pop() gives up the slot and Finish() may call Leave(), which clears the whole
    // queue.
    const CCommand finished = *command;
    // Answers are timed from the planned end, not the wake-up: an erase started at 100 ms and
    // taking 50 is answered from 150, even if the thread wakes at 152.
    const TimePoint end = m_busyUntil;
    m_commands.Pop();
    m_busy = false;
    Finish(finished, end);
    return true;
}

void CVirtualTabletPlatform::Finish(const CCommand& command, TimePoint end) {
    std::uint8_t reply[kTabletReplyMax];
    std::uint8_t replyLength = 0;
    switch (m_tablet.Execute(command.payload, command.length, reply, replyLength)) {
        case ETabletAction::Reply: {
            TimePoint due = end + std::chrono::milliseconds(m_options.replyDelayMs);
            if (reply[0] == kTabletReadBootInfo) {
                // The two delays add up: an end at 150 ms, replyDelayMs 20 and lateBootInfoMs 500
                // give 670.
                due += std::chrono::milliseconds(m_options.lateBootInfoMs);
            }
            ScheduleReply(reply, replyLength, due);
            break;
        }
        case ETabletAction::RunApplication:
            Leave();
            m_reattachPending = true;
            m_reattachAt = end + std::chrono::milliseconds(m_options.bootDelayMs);
            m_reattachMode = EVirtualTabletMode::Application;
            break;
        case ETabletAction::Vanish:
            // No return is set, so the tablet stays away until PlugIn().
            Leave();
            break;
        case ETabletAction::None:
            break;
    }
}

void CVirtualTabletPlatform::ScheduleReply(const std::uint8_t* payload, std::uint8_t length,
                                           TimePoint due) {
    for (CReply& slot : m_replies) {
        if (slot.used) continue;
        slot.length = EncodeTabletFrame(payload, length, slot.frame, sizeof slot.frame);
        // An answer that could not be encoded leaves its slot free.
        slot.used = slot.length > 0;
        slot.due = due;
        slot.order = ++m_replyOrder;
        return;
    }
    // More answers waiting than the tablet can hold: this one is lost.
}

// Sends the earliest answer that is due; true when one was sent.
bool CVirtualTabletPlatform::SendDueReplies(TimePoint now) {
    CReply* first = nullptr;
    for (CReply& slot : m_replies) {
        if (!slot.used || slot.due > now) continue;
        // Slots are reused in any order, so their position says nothing. The earliest due time
        // wins, and equal times go by `order`, the sequence in which the answers were made. A
        // delayed boot-info answer can thus be overtaken by a later command's.
        if (first == nullptr || slot.due < first->due ||
            (slot.due == first->due && slot.order < first->order)) {
            first = &slot;
        }
    }
    if (first == nullptr) return false;
    first->used = false;
    SendReply(*first, now);
    return true;
}

void CVirtualTabletPlatform::SendReply(const CReply& reply, TimePoint now) {
    ++m_stats.framesAnswered;
    for (std::uint16_t at = 0; at < reply.length; at += kHidReportDataSize) {
        CTimedReport report;
        std::memset(report.bytes, kReportFiller, sizeof report.bytes);
        report.bytes[0] = 0;  // report ID
        const std::uint16_t used = std::min<std::uint16_t>(
            kHidReportDataSize, static_cast<std::uint16_t>(reply.length - at));
        std::memcpy(report.bytes + 1, reply.frame + at, used);
        // Only the frame's own bytes are offered to the faults, not the filler. A lost report is
        // skipped before it takes a time slot, and no handle gets it.
        if (!Count(m_faults.OnInput(report.bytes + 1, used))) continue;
        // With usb_timing the interrupt IN endpoint carries one report per 1 ms frame.
        report.availableAt = now;
        if (m_options.usbTiming) {
            // After a report at 12 ms, one sent at 10 ms arrives at 13; if the last was at 5 ms,
            // it arrives at once.
            report.availableAt = std::max(now, m_lastInSlot + kUsbFrame);
            m_lastInSlot = report.availableAt;
        }
        // Every open handle of the interface gets its own copy, as with hidraw readers.
        for (auto& h : m_handles) {
            // Answers travel on interface 0 alone; when nobody has it open, the report is gone.
            if (h->generation == m_generation && h->interfaceNumber == 0)
                (void)h->input.Push(report);
        }
    }
    m_ioCv.notify_all();
}

// Leaves `next` untouched when it returns false. Input still crossing the bus is left out, because
// ReadReport() wakes itself for that.
bool CVirtualTabletPlatform::NextDeadline(TimePoint& next) const {
    bool any = false;
    auto consider = [&](TimePoint t) {
        if (!any || t < next) next = t;
        any = true;
    };
    if (m_reattachPending) consider(m_reattachAt);
    if (m_leavePending) consider(m_leaveAt);
    if (m_busy) consider(m_busyUntil);
    for (const CReply& slot : m_replies) {
        if (slot.used) consider(slot.due);
    }
    return any;
}

bool CVirtualTabletPlatform::PostNotices(std::unique_lock<std::mutex>& lock) {
    bool posted = false;
    while (DeviceChangeNotice* front = m_notices.Front()) {
        if (m_target == nullptr || m_stopping) {
            m_notices.Clear();  // nobody registered: notices go nowhere, as on the real bus
            break;
        }
        // The notice and the target are copied because both members may change once the mutex is
        // released. m_posting makes UnregisterDeviceNotifications() wait, which keeps the target
        // alive during the post.
        const DeviceChangeNotice notice = *front;
        m_notices.Pop();
        INotifyTarget* target = m_target;
        m_posting = true;
        lock.unlock();
        target->PostDeviceChange(notice);
        lock.lock();
        m_posting = false;
        m_ioCv.notify_all();
        posted = true;
    }
    return posted;
}
