/*
 * Wraps another HID platform, forwards each call to it and writes a line about the outcome. Lines
 * go to a writer at once, or are kept in memory while a trace file waits to be opened, which the
 * first string request or report write brings about. Notices travel the other way: the wrapper
 * registers itself with the inner platform and relays them to the real target. Separate mutexes
 * guard the output, the port tables and the target, since calls and notices may arrive on
 * different threads.
 */
#include "device/trace/TracingHidPlatform.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstring>

#include "system/OutputSink.h"
#include "system/StandardOutputs.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::size_t kNoteLineSize = 1200;  // room for a 500-character path and some words

const char* ModeName(HidOpenMode mode) {
    return mode == HidOpenMode::Write ? "write" : "read";
}

// A trace file has no reader to stall: the disk takes its lines as fast as the writer's thread
// hands them over, and only a machine too busy to run that thread holds them back, for moments.
// Its queue holds the whole trace of many tablets' updates (some 2,700 lines each) before a line
// is dropped; the bound stays for a disk that stops taking them.
constexpr CLineWriterLimits kTraceFileLimits{std::size_t{1} << 18, std::size_t{64} << 20};

}  // namespace

// The caller keeps ownership of the stream, as the sink is told not to close it. m_ownedWriter has
// to be declared before m_out in the class: members are initialised in declaration order, and
// m_out takes its pointer.
CTracingHidPlatform::CTracingHidPlatform(IHidPlatform& inner, std::FILE* out)
    : m_inner(inner),
      m_ownedWriter(std::make_unique<CLineWriter>(FileSink(out, false))),
      m_out(m_ownedWriter.get()),
      m_start(std::chrono::steady_clock::now()) {}

CTracingHidPlatform::CTracingHidPlatform(IHidPlatform& inner, CLineWriter& out)
    : m_inner(inner), m_out(&out), m_start(std::chrono::steady_clock::now()) {}

CTracingHidPlatform::~CTracingHidPlatform() {
    // The inner platform must not call back into a trace that is gone.
    bool registered = false;
    {
        std::lock_guard<std::mutex> lock(m_targetMutex);
        registered = m_target != nullptr;
    }
    // Called with the mutex released: the inner platform may wait for its notice thread here, and
    // that thread may itself be waiting for the mutex in PostDeviceChange.
    if (registered) m_inner.UnregisterDeviceNotifications();
}

// An empty path traces to standard error at once. With a path, a refusal is reported now, but the
// file is opened only by BeginWriting; until then lines collect in m_kept.
CResult<std::unique_ptr<CTracingHidPlatform>> CTracingHidPlatform::Create(
    IHidPlatform& inner, const std::string& path, const std::vector<CGuardedFile>& guarded) {
    if (path.empty()) return std::make_unique<CTracingHidPlatform>(inner, StandardErrorLines());
    std::string refusal = OutputOpenRefusal(path, guarded);
    if (!refusal.empty()) return CError(std::move(refusal));
    auto trace = std::make_unique<CTracingHidPlatform>(inner, StandardErrorLines());
    // No writer together with a waiting path is the state in which WriteLine keeps lines. The
    // writer given to the constructor only satisfies its signature.
    trace->m_out = nullptr;
    trace->m_waitingPath = path;
    trace->m_guarded = guarded;
    return trace;
}

// Safe to repeat before every request: once the file is open, refused or discarded, the call does
// nothing.
void CTracingHidPlatform::BeginWriting() {
    std::lock_guard<std::mutex> lock(m_writeMutex);
    OpenWaitingFileLocked();
}

// True only if a file was still waiting; its kept lines are then forgotten and it will not be
// opened. Later lines are merely counted, and Failure stays silent about them because no open
// error was recorded.
bool CTracingHidPlatform::DiscardUnopened() {
    std::lock_guard<std::mutex> lock(m_writeMutex);
    if (m_out != nullptr || m_waitingPath.empty()) return false;
    m_waitingPath.clear();
    m_kept.clear();
    return true;
}

// The caller holds m_writeMutex, so no new line can slip in ahead of the kept ones while they are
// handed to the writer.
void CTracingHidPlatform::OpenWaitingFileLocked() {
    if (m_out != nullptr || m_waitingPath.empty()) return;
    const CResult<std::FILE*> opened =
        OpenOutputFile(m_waitingPath, EOutputOpen::Replace, m_guarded);
    std::FILE* file = opened.Value();
    m_waitingPath.clear();
    if (opened.Failed()) {
        // Found writable at the start, refused now: said at the end like a full disk.
        m_openFailure = opened.Error().Text();
        // With the path cleared and no writer, WriteLine adds later lines to this count: 3 kept
        // lines and 2 written after the refusal make "5 lines lost".
        m_lostUnopened += m_kept.size();
        m_kept.clear();
        return;
    }
    // The writer's sink closes the file once its last line is out.
    m_ownedWriter = std::make_unique<CLineWriter>(FileSink(file, true), kTraceFileLimits);
    m_out = m_ownedWriter.get();
    for (std::string& line : m_kept)
        m_out->Write(std::move(line), ELineKind::Line, ELineSource::Trace);
    m_kept.clear();
}

// The steady clock keeps stamps from jumping when the system time is changed.
std::uint64_t CTracingHidPlatform::ElapsedMs() const {
    const auto elapsed = std::chrono::steady_clock::now() - m_start;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Builds port, prefix, milliseconds and body in that order. A note for port 1-2 after 57 ms reads
// "[1-2] # 57 close handle 7"; a report has no "# ", which tells the two kinds apart.
void CTracingHidPlatform::WriteLine(const std::string& port, const char* prefix, const char* body) {
    // Room for the 20 digits of the largest 64-bit number, the space and the terminator.
    char stamp[24];
    // The time is taken under the lock, so the lines of both threads stay in time order; the
    // writer only queues the line.
    std::lock_guard<std::mutex> lock(m_writeMutex);
    std::snprintf(stamp, sizeof stamp, "%" PRIu64 " ", ElapsedMs());
    std::string line;
    if (!port.empty()) line = "[" + port + "] ";
    line += prefix;
    line += stamp;
    line += body;
    line += '\n';
    if (m_out != nullptr) {
        m_out->Write(std::move(line), ELineKind::Line, ELineSource::Trace);
    } else if (!m_waitingPath.empty()) {
        m_kept.push_back(std::move(line));
    } else {
        ++m_lostUnopened;
    }
}

// Empty when nothing was lost to an error. A refused open comes first, as there is no writer to
// ask then.
std::string CTracingHidPlatform::Failure() const {
    std::lock_guard<std::mutex> lock(m_writeMutex);
    if (!m_openFailure.empty()) {
        return std::to_string(m_lostUnopened) + (m_lostUnopened == 1 ? " line" : " lines") +
               " lost: " + m_openFailure;
    }
    const std::uint64_t lost = m_out != nullptr ? m_out->Failed(ELineSource::Trace) : 0;
    if (lost == 0) return {};
    // The writer may have counted a loss without an error number; it is then shown as a general
    // I/O error.
    const int error = m_out->FirstError();
    return std::to_string(lost) + (lost == 1 ? " line" : " lines") +
           " lost: " + std::strerror(error != 0 ? error : EIO);
}

// Lines dropped from the queue plus those still in it. Lines kept for an unopened file are not
// included.
std::uint64_t CTracingHidPlatform::Unwritten() const {
    std::lock_guard<std::mutex> lock(m_writeMutex);
    if (m_out == nullptr) return 0;
    return m_out->Dropped(ELineSource::Trace) + m_out->Pending(ELineSource::Trace);
}

bool CTracingHidPlatform::WaitWritten(std::chrono::steady_clock::time_point deadline) {
    CLineWriter* out = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_writeMutex);
        out = m_out;
    }
    // Waits without the mutex, so other threads can go on tracing. The pointer stays good because
    // a writer, once set, is not replaced while this object lives.
    return out == nullptr || out->WaitWritten(deadline);
}

// The report must hold kHidReportSize bytes. Each becomes two digits, high half first: 0x3A gives
// "3A".
void CTracingHidPlatform::Report(const std::string& port, char direction,
                                 const std::uint8_t* report) {
    // Direction, space and terminator take the 3 extra characters.
    char body[3 + kTraceReportHexDigits];
    std::size_t at = 0;
    body[at++] = direction;
    body[at++] = ' ';
    for (std::size_t i = 0; i < kHidReportSize; ++i) {
        body[at++] = kHexDigits[report[i] >> 4];
        body[at++] = kHexDigits[report[i] & 0x0F];
    }
    body[at] = '\0';
    WriteLine(port, "", body);
}

void CTracingHidPlatform::Note(const char* format, ...) {
    // Cut to the buffer if need be; the line still ends with its newline.
    char body[kNoteLineSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(body, sizeof body, format, args);
    va_end(args);
    WriteLine({}, "# ", body);
}

void CTracingHidPlatform::NoteOf(const std::string& port, const char* format, ...) {
    char body[kNoteLineSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(body, sizeof body, format, args);
    va_end(args);
    WriteLine(port, "# ", body);
}

// Handles opened before this call stay without a port in their lines, because Open stored an empty
// one for them. Nodes already enumerated do get theirs.
void CTracingHidPlatform::ShowPorts() {
    std::lock_guard<std::mutex> lock(m_portsMutex);
    m_showPorts = true;
}

std::string CTracingHidPlatform::PortOfNode(const std::string& node) const {
    std::lock_guard<std::mutex> lock(m_portsMutex);
    if (!m_showPorts) return {};
    const auto found = m_nodePorts.find(node);
    return found == m_nodePorts.end() ? std::string() : found->second;
}

std::string CTracingHidPlatform::PortOfHandle(HidHandle handle) const {
    std::lock_guard<std::mutex> lock(m_portsMutex);
    if (!m_showPorts) return {};
    const auto found = m_handlePorts.find(handle);
    return found == m_handlePorts.end() ? std::string() : found->second;
}

// Control characters become '?', so that a line break in the text cannot start a second trace
// line.
void CTracingHidPlatform::Comment(const std::string& text) {
    std::string line(text);
    for (char& c : line) {
        // Where char is signed, bytes from 0x80 up are negative; without the cast the test would
        // replace them and spoil UTF-8 text.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    // Passed as an argument, so a percent sign in the text is not read as a format.
    Note("%s", line.c_str());
}

bool CTracingHidPlatform::Load() {
    const bool ok = m_inner.Load();
    Note("load %s", ok ? "ok" : "failed");
    return ok;
}

bool CTracingHidPlatform::EnumerateInterfaces(std::vector<HidInterfaceInfo>& interfaces) {
    const bool ok = m_inner.EnumerateInterfaces(interfaces);
    Note("enumeration %s", ok ? "begins" : "failed");
    // A failed enumeration that still delivered entries has them listed below.
    if (!ok && interfaces.empty()) return ok;
    {
        std::lock_guard<std::mutex> lock(m_portsMutex);
        for (const HidInterfaceInfo& listed : interfaces) {
            // Entries are added or overwritten but not removed, so the notice that a node has gone
            // can still carry its port.
            if (!listed.usbPort.empty()) m_nodePorts[listed.node] = listed.usbPort;
        }
    }
    std::size_t index = 0;
    for (const HidInterfaceInfo& listed : interfaces) {
        char identity[16] = "no IDs";
        if (listed.hasIds) {
            std::snprintf(identity, sizeof identity, "%04x:%04x", listed.vendorId,
                          listed.productId);
        }
        Note("interface %zu %s (%s, interface %d, port %s)", index++, listed.node.c_str(), identity,
             static_cast<int>(listed.interfaceNumber),
             listed.usbPort.empty() ? "unknown" : listed.usbPort.c_str());
    }
    // Closes the list with the first unused index: after interfaces 0 and 1 comes "interface 2
    // none".
    Note("interface %zu none", index);
    Note("enumeration ends");
    return ok;
}

HidHandle CTracingHidPlatform::Open(const std::string& path, HidOpenMode mode,
                                    HidOpenError* error) {
    // A local code lets the trace name the reason even when the caller passes no error pointer.
    HidOpenError code = HidOpenError::None;
    const HidHandle handle = m_inner.Open(path, mode, &code);
    const std::string port = PortOfNode(path);
    if (handle != kNoHandle) {
        {
            std::lock_guard<std::mutex> lock(m_portsMutex);
            m_handlePorts[handle] = port;
        }
        NoteOf(port, "open %s %s -> handle %" PRIdPTR, path.c_str(), ModeName(mode), handle);
    } else {
        NoteOf(port, "open %s %s -> failed: %s", path.c_str(), ModeName(mode),
               HidOpenErrorText(code));
        if (error != nullptr) *error = code;
    }
    return handle;
}

void CTracingHidPlatform::Close(HidHandle handle) {
    m_inner.Close(handle);
    const std::string port = PortOfHandle(handle);
    {
        std::lock_guard<std::mutex> lock(m_portsMutex);
        m_handlePorts.erase(handle);
    }
    NoteOf(port, "close handle %" PRIdPTR, handle);
}

bool CTracingHidPlatform::GetAttributes(HidHandle handle, std::uint16_t& vendorId,
                                        std::uint16_t& productId) {
    const bool ok = m_inner.GetAttributes(handle, vendorId, productId);
    if (ok)
        NoteOf(PortOfHandle(handle), "attributes handle %" PRIdPTR " -> %04x:%04x", handle,
               vendorId, productId);
    else
        NoteOf(PortOfHandle(handle), "attributes handle %" PRIdPTR " -> failed", handle);
    return ok;
}

CStringRequestResult CTracingHidPlatform::GetIndexedString(HidHandle handle, std::uint32_t index,
                                                           void* buffer, std::uint32_t size) {
    // The first thing sent to a tablet: the program holds it by now.
    BeginWriting();
    const CStringRequestResult result = m_inner.GetIndexedString(handle, index, buffer, size);
    const CUnsentRequest& unsent = result.unsent;
    // Tells a request that never went out, whose node and reason are known, from one that was sent
    // but not answered.
    if (!result.answered && unsent.kind != HidOpenError::None) {
        NoteOf(PortOfHandle(handle),
               "string handle %" PRIdPTR " index %" PRIu32 " -> not sent: %s: %s", handle, index,
               unsent.node.c_str(), unsent.reason.c_str());
    } else {
        NoteOf(PortOfHandle(handle), "string handle %" PRIdPTR " index %" PRIu32 " -> %s", handle,
               index, result.answered ? "ok" : "failed");
    }
    return result;
}

EHidWrite CTracingHidPlatform::WriteReport(HidHandle handle, const std::uint8_t* report,
                                           std::uint32_t timeoutMs) {
    // Opened before the write, so the file already exists when the first report goes out.
    BeginWriting();
    const EHidWrite written = m_inner.WriteReport(handle, report, timeoutMs);
    // The report's bytes are traced only after a successful write, so the stamp marks its end, not
    // its start.
    if (written == EHidWrite::Written)
        Report(PortOfHandle(handle), 'W', report);
    else
        NoteOf(PortOfHandle(handle), "write handle %" PRIdPTR " -> failed", handle);
    return written;
}

bool CTracingHidPlatform::ReadReport(HidHandle handle, std::uint8_t* report,
                                     std::uint32_t timeoutMs) {
    // A read that times out is the worker's idle pass, ten times a second: not traced.
    const bool ok = m_inner.ReadReport(handle, report, timeoutMs);
    if (ok) Report(PortOfHandle(handle), 'R', report);
    return ok;
}

bool CTracingHidPlatform::RegisterDeviceNotifications(INotifyTarget* target) {
    {
        std::lock_guard<std::mutex> lock(m_targetMutex);
        // Set before registering, since a notice may arrive before the inner call returns.
        m_target = target;
    }
    const bool ok = m_inner.RegisterDeviceNotifications(this);
    Note("notices %s", ok ? "registered" : "not registered");
    return ok;
}

void CTracingHidPlatform::UnregisterDeviceNotifications() {
    // Inner first: once it returns no notice is on its way, so the target can go.
    m_inner.UnregisterDeviceNotifications();
    {
        std::lock_guard<std::mutex> lock(m_targetMutex);
        m_target = nullptr;
    }
    Note("notices unregistered");
}

// Relayed without a trace line. The mutex is held during the call, so once m_target is cleared no
// call to the old target is still running; the target must not register or unregister from inside
// a notice.
void CTracingHidPlatform::PostBootNotice(const BootNotice& notice) {
    std::lock_guard<std::mutex> lock(m_targetMutex);
    if (m_target != nullptr) m_target->PostBootNotice(notice);
}

void CTracingHidPlatform::PostDeviceChange(const DeviceChangeNotice& notice) {
    // Written before m_targetMutex is taken, so the notice is traced even when no target is set.
    NoteOf(PortOfNode(notice.path), "notice %s %s", DeviceEventName(notice.event), notice.path);
    std::lock_guard<std::mutex> lock(m_targetMutex);
    if (m_target != nullptr) m_target->PostDeviceChange(notice);
}
