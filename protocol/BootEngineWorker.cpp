// The worker thread of CBootEngine: receives, decodes, acts on replies, transmits.

#include <chrono>
#include <cstdio>
#include <cstring>

#include "base/DebugOutput.h"
#include "protocol/BootEngine.h"

namespace {

bool IsReportedCommand(std::uint8_t code) {
    return code >= READ_BOOT_INFO && code <= READ_CRC;
}

// A reply holds its code, its data and two CRC bytes.
constexpr std::uint16_t kReplyOverhead = 3;

// The data bytes the answer to `code` needs after its code: READ_BOOT_INFO's two version bytes,
// READ_CRC's CRC.
std::uint16_t ReplyDataNeeded(std::uint8_t code) {
    return code == READ_BOOT_INFO || code == READ_CRC ? 2 : 0;
}

}  // namespace

int CBootEngine::BootWorkerProc(CBootEngine* engine) {
    while (!engine->m_stop.load()) engine->RunWorkerPass();
    {
        std::lock_guard lock(engine->m_finishMutex);
        engine->m_finished.store(true);
    }
    engine->m_finishedSignal.notify_all();
    return 0;
}

void CBootEngine::RunWorkerPass() {
    // The read wait (up to 100 ms) and the write happen outside the engine lock, so the window
    // thread can queue commands and read the progress meanwhile.
    std::uint8_t chunk[kChunkBufferSize];
    const std::uint16_t count = ReceiveChunk(chunk);

    BootNotice notice;
    INotifyTarget* target = nullptr;
    CPlannedWrite planned;
    {
        std::lock_guard lock(m_mutex);
        DecodeBytes(chunk, count);
        if (m_frameComplete)
            DispatchReply(notice);
        else if (m_noReply)
            ReportGiveUp(notice);
        planned = PlanTransmitLocked();
        target = m_hNotifyWnd;
        notice.connection = m_connection;
        std::int32_t done = 0;
        std::int32_t total = 0;
        (void)ProgressLocked(done, total);
    }
    if (planned.due) TransmitPlanned(planned);
    // Posted outside the lock: a target may hand the notice on synchronously to code that
    // queues the next command.
    if (notice.kind != BootNoticeKind::None && target != nullptr) target->PostBootNotice(notice);
    // The pause keeps an idle loop from spinning. A pass that received a report goes straight
    // back to reading: the rest of a reply may already wait, and at one report per millisecond
    // on a full-speed endpoint a pause per frame would add half as much again to programming.
    if (count == 0) m_clock.SleepMs(1);
}

std::uint16_t CBootEngine::ReceiveChunk(std::uint8_t* buffer) {
    return m_device.ReadReport(buffer);
}

void CBootEngine::DispatchReply(BootNotice& notice) {
    const std::uint8_t code = m_reply[0];
    m_frameComplete = 0;
    // Only the answer to the pending command ends it. Anything else with a good CRC is late (a
    // second answer to a retransmission) or not meant for this program (a code it never sends):
    // ending the command on it would post nothing and leave the window waiting for ever, and
    // acting on it would restart a step. It is noted on the debug channel and otherwise dropped;
    // the pending command goes on with its tries.
    if (code != m_command) {
        NoteIgnoredReply(code);
        return;
    }
    // An answer too short for its data is no answer: read as zeros, it would pass for a version
    // or a CRC the tablet never sent. Like a frame with a bad CRC it is dropped, and the
    // command goes on with its tries.
    if (m_replyLen < kReplyOverhead + ReplyDataNeeded(code)) {
        NoteShortReply(code);
        return;
    }
    m_txState = Idle;
    m_triesLeft = 0;
    // Given up at the previous transmit step but answered now: there is nothing to report.
    m_noReply = 0;
    HandleReply(notice);
}

void CBootEngine::NoteIgnoredReply(std::uint8_t code) const {
    char line[96];
    std::snprintf(line, sizeof line, "reply with code %u ignored: the pending command is %u\n",
                  static_cast<unsigned>(code), static_cast<unsigned>(m_command));
    OutputDebugText(line);
}

void CBootEngine::NoteShortReply(std::uint8_t code) const {
    char line[96];
    std::snprintf(line, sizeof line, "reply to command %u ignored: %u data bytes, %u needed\n",
                  static_cast<unsigned>(code), static_cast<unsigned>(m_replyLen - kReplyOverhead),
                  static_cast<unsigned>(ReplyDataNeeded(code)));
    OutputDebugText(line);
}

void CBootEngine::HandleReply(BootNotice& notice) {
    const std::uint8_t code = m_reply[0];
    switch (code) {
        case READ_BOOT_INFO:
        case ERASE_FLASH:
        case READ_CRC:
            MakeReplyNotice(code, notice);
            break;
        case PROGRAM_FLASH:
            // The next frame continues where the last one stopped, with the same tries; the
            // window hears of PROGRAM_FLASH only once no record is left.
            m_firstBatch = 0;
            if (!QueueCommandLocked(PROGRAM_FLASH, m_triesTotal, m_timeoutMs))
                MakeReplyNotice(code, notice);
            m_firstBatch = 1;
            break;
        default:
            break;
    }
}

void CBootEngine::ReportGiveUp(BootNotice& notice) {
    const std::uint8_t code = m_command;
    m_noReply = 0;
    if (!IsReportedCommand(code)) return;
    notice.kind = BootNoticeKind::NoReply;
    notice.code = code;
    notice.dataLen = 0;
}

// The notice carries a copy of the reply data (after the code, without the CRC): the window
// may handle it after the next frame has overwritten m_reply.
void CBootEngine::MakeReplyNotice(std::uint8_t code, BootNotice& notice) const {
    notice.kind = BootNoticeKind::Reply;
    notice.code = code;
    notice.dataLen = static_cast<std::uint16_t>(m_replyLen - kReplyOverhead);
    static_assert(kReplyLimit - kReplyOverhead <= sizeof(notice.data));
    std::memcpy(notice.data, m_reply + 1, notice.dataLen);
}

void CBootEngine::StartWorker(INotifyTarget* window) {
    {
        std::lock_guard lock(m_mutex);
        m_hNotifyWnd = window;
    }
    std::lock_guard workerLock(m_workerMutex);
    if (m_worker.joinable()) return;
    {
        std::lock_guard lock(m_mutex);
        ++m_connection;
    }
    m_stop.store(false);
    m_finished.store(false);
    m_worker = std::thread(BootWorkerProc, this);
}

std::uint32_t CBootEngine::Connection() {
    std::lock_guard lock(m_mutex);
    return m_connection;
}

// The worker is never killed: every blocking call of a pass is bounded (read 100 ms, writes
// too), so it leaves its loop well within the wait of at most one second, and the join ends at
// once. The wait ends as soon as the worker has left, so that stopping it keeps the window
// waiting one pass at most. It takes no engine lock. Past the wait the worker is left to end on
// its own; joining it then would wait as long as its device call. After a true result no worker
// touches the engine. A second caller waits behind the first on m_workerMutex: a thread is
// joined once.
bool CBootEngine::StopWorker() {
    std::lock_guard workerLock(m_workerMutex);
    if (!m_worker.joinable()) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
    m_stop.store(true);
    for (std::uint32_t waited = 0; waited < kStopWaitMs && !m_finished.load();
         waited += kStopPollMs) {
        m_clock.SleepMs(kStopPollMs);
    }
    // The worker's calls are bounded in real time; a clock that runs ahead of it (a test's)
    // must not cut its wait short. On the system clock the deadline has passed by now.
    {
        std::unique_lock lock(m_finishMutex);
        if (!m_finishedSignal.wait_until(lock, deadline, [this] { return m_finished.load(); }))
            return false;
    }
    m_worker.join();
    return true;
}

void CBootEngine::JoinWorker() {
    std::lock_guard workerLock(m_workerMutex);
    if (!m_worker.joinable()) return;
    m_stop.store(true);
    {
        std::unique_lock lock(m_finishMutex);
        m_finishedSignal.wait(lock, [this] { return m_finished.load(); });
    }
    m_worker.join();
}
