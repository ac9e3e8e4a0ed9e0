#include "protocol/BootEngine.h"

#include <cstring>
#include <utility>

namespace {

void PutLittleEndian32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// True once `now` is past `deadline`. The difference is read as signed so that a deadline
// beyond the 32-bit tick wrap still lies ahead of a `now` just before it.
bool DeadlinePassed(std::uint32_t deadline, std::uint32_t now) {
    return static_cast<std::int32_t>(deadline - now) < 0;
}

}  // namespace

CBootEngine::CBootEngine(CHidDevice& device, IClock& clock) : m_device(device), m_clock(clock) {}

CBootEngine::~CBootEngine() {
    // A worker still inside a device call past StopWorker's bound is waited for, never freed
    // under and never answered by ending the process: other tablets may be updating in it.
    // Every platform bounds its writes (Windows cancels one after its time-out; on Linux the
    // caller waits for a write at most its time-out, see CHidrawWriter), so this ends.
    if (!StopWorker()) JoinWorker();
    m_device.Close();
}

bool CBootEngine::EncodeFrame(std::uint16_t length) {
    return ::EncodeFrame(m_payload, length, m_frame, m_frameLen);
}

void CBootEngine::DecodeBytes(const std::uint8_t* bytes, std::uint16_t count) {
    m_decoder.Decode(bytes, count, CReplyBuffer{m_reply, m_replyLen, m_frameComplete});
}

bool CBootEngine::QueueCommand(std::uint8_t command, std::uint16_t tries, std::uint16_t timeoutMs) {
    std::lock_guard lock(m_mutex);
    const bool queued = QueueCommandLocked(command, tries, timeoutMs);
    std::int32_t done = 0;
    std::int32_t total = 0;
    (void)ProgressLocked(done, total);
    return queued;
}

bool CBootEngine::QueueCommandLocked(std::uint8_t command, std::uint16_t tries,
                                     std::uint16_t timeoutMs) {
    m_frameLen = 0;
    m_command = command;
    std::uint16_t length = 0;
    switch (command) {
        case READ_BOOT_INFO:
        case ERASE_FLASH:
        case RUN_APPLICATION:
            m_payload[0] = command;
            length = 1;
            break;
        case READ_CRC:
            length = ComposeReadCrc();
            break;
        case PROGRAM_FLASH:
            length = ComposeProgramFlash();
            break;
        default:
            return false;
    }
    // Tries are armed only for a frame that exists: a refused command leaves them as they were.
    if (length == 0 || !EncodeFrame(length)) return false;
    ++m_framesComposed;
    if (command == RUN_APPLICATION)
        ArmTries(1, kRunApplicationTimeoutMs);
    else
        ArmTries(tries, timeoutMs);
    return true;
}

std::uint16_t CBootEngine::ComposeReadCrc() {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint16_t crc = 0;
    // Only a whole image has a range: part of one would let a half-written tablet pass.
    if (!ImageInfoLocked(start, length, crc)) return 0;
    return WriteReadCrcPayload(m_payload, start, length, crc);
}

std::uint16_t CBootEngine::WriteReadCrcPayload(std::uint8_t* payload, std::uint32_t start,
                                               std::uint32_t length, std::uint16_t crc) {
    payload[0] = READ_CRC;
    PutLittleEndian32(payload + 1, start);
    PutLittleEndian32(payload + 5, length);
    payload[9] = static_cast<std::uint8_t>(crc & 0xFFu);
    payload[10] = static_cast<std::uint8_t>(crc >> 8);
    return kReadCrcPayloadLength;
}

// Up to eleven records back to back after the code. A record that would push the payload past
// its limit is left for the next frame, so no record is ever cut, skipped or overflows. The
// first record of a frame always fits.
static_assert(1 + kLongestRecord <= kMaxPayloadLength);
std::uint16_t CBootEngine::ComposeProgramFlash() {
    if (m_firstBatch) {
        // A damaged image has no records: nothing of it is sent.
        if (m_image->RecordCount() == 0) return 0;
        m_nextRecord = 0;
    }
    m_payload[0] = PROGRAM_FLASH;
    std::uint16_t offset = 1;
    for (int slot = 0; slot < kRecordsPerFrame && m_nextRecord < m_image->RecordCount(); ++slot) {
        const std::span<const std::uint8_t> record = m_image->Record(m_nextRecord);
        if (offset + record.size() > kMaxPayloadLength) break;
        std::memcpy(m_payload + offset, record.data(), record.size());
        offset = static_cast<std::uint16_t>(offset + record.size());
        ++m_nextRecord;
    }
    // Nothing for the first record: every record has been sent.
    return offset == 1 ? 0 : offset;
}

void CBootEngine::ArmTries(std::uint16_t tries, std::uint16_t timeoutMs) {
    m_triesLeft = tries;
    m_triesTotal = tries;
    m_timeoutMs = timeoutMs;
}

void CBootEngine::ServiceTransmit() {
    CPlannedWrite planned;
    {
        std::lock_guard lock(m_mutex);
        planned = PlanTransmitLocked();
    }
    if (planned.due) TransmitPlanned(planned);
}

CBootEngine::CPlannedWrite CBootEngine::PlanTransmitLocked() {
    CPlannedWrite planned;
    if (m_txState == Idle) {
        if (m_triesLeft == 0) return planned;
        planned.first = true;
    } else {
        // The last transmission gets no time of its own: it is given up at the next pass.
        if (m_triesLeft == 0) {
            m_noReply = 1;
            m_txState = Idle;
            return planned;
        }
        if (!DeadlinePassed(m_deadline, m_clock.NowMs())) return planned;
        m_deadline = m_clock.NowMs() + m_timeoutMs;
    }
    planned.due = true;
    planned.serial = m_framesComposed;
    planned.timeoutMs = m_timeoutMs;
    planned.length = m_frameLen;
    std::memcpy(m_outgoing, m_frame, m_frameLen);
    return planned;
}

void CBootEngine::TransmitPlanned(const CPlannedWrite& planned) {
    (void)m_device.WriteReports(m_outgoing, planned.length);
    std::lock_guard lock(m_mutex);
    RecordTransmissionLocked(planned);
    std::int32_t done = 0;
    std::int32_t total = 0;
    (void)ProgressLocked(done, total);
}

// What the write did is recorded as if it had been made under the lock: a command queued while
// it was under way comes after it, as it would have waited for the lock.
void CBootEngine::RecordTransmissionLocked(const CPlannedWrite& planned) {
    if (planned.first) {
        m_deadline = m_clock.NowMs() + planned.timeoutMs;
        m_txState = AwaitingReply;
    }
    // A command queued meanwhile has its own tries: the frame written was the one before it.
    if (planned.serial != m_framesComposed) return;
    --m_triesLeft;
    // A tablet that has left the bus will answer none of the remaining tries: the command is
    // given up at the next pass.
    if (m_device.IsLost()) m_triesLeft = 0;
}

void CBootEngine::GetProgress(std::int32_t& done, std::int32_t& total) {
    // The window asks every 300 ms; it never waits for the lock, held only for short steps.
    // Should it be taken, the progress is the one the last holder left.
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (lock.owns_lock()) {
        (void)ProgressLocked(done, total);
        return;
    }
    const std::uint64_t shown = m_shownProgress.load();
    if (shown == kNoProgressShown) return;
    done = static_cast<std::int32_t>(static_cast<std::uint32_t>(shown >> 32));
    total = static_cast<std::int32_t>(static_cast<std::uint32_t>(shown));
}

bool CBootEngine::ProgressLocked(std::int32_t& done, std::int32_t& total) {
    switch (m_command) {
        case READ_BOOT_INFO:
        case ERASE_FLASH:
        case READ_CRC:
        case RUN_APPLICATION:
            done = m_triesTotal - m_triesLeft;
            total = m_triesTotal;
            break;
        case PROGRAM_FLASH:
            done = static_cast<std::int32_t>(m_nextRecord);
            total = static_cast<std::int32_t>(m_image->RecordCount());
            break;
        default:
            return false;
    }
    m_shownProgress.store(std::uint64_t{static_cast<std::uint32_t>(done)} << 32 |
                          static_cast<std::uint32_t>(total));
    return true;
}

CPendingCommand CBootEngine::PendingCommand() {
    std::lock_guard lock(m_mutex);
    CPendingCommand pending;
    pending.code = m_command;
    pending.tries = m_triesTotal;
    pending.timeoutMs = m_timeoutMs;
    pending.serial = m_framesComposed;
    return pending;
}

void CBootEngine::UseImage(std::shared_ptr<const CFirmwareImage> image) {
    std::lock_guard lock(m_mutex);
    m_image = image ? std::move(image) : std::make_shared<const CFirmwareImage>();
    m_nextRecord = 0;
}

bool CBootEngine::GetImageInfo(std::uint32_t& start, std::uint32_t& length, std::uint16_t& crc) {
    std::lock_guard lock(m_mutex);
    return ImageInfoLocked(start, length, crc);
}

bool CBootEngine::ImageInfoLocked(std::uint32_t& start, std::uint32_t& length,
                                  std::uint16_t& crc) const {
    const CFlashRange& range = m_image->Range();
    start = range.start;
    length = range.length;
    crc = range.crc;
    return m_image->Whole();
}

bool CBootEngine::AllLinesSent() {
    std::lock_guard lock(m_mutex);
    return m_image->Whole() && m_nextRecord == m_image->RecordCount();
}
