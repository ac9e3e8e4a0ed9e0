#pragma once
// CBootEngine drives the boot-loader protocol: it composes the five commands as frames, hands
// them to the HID device, retransmits on time-out, gives up after its tries, and runs the
// worker thread that decodes replies and reports them to the window.
//
// Threads: the window thread queues commands, hands over the image and reads the progress; the
// worker thread receives, decodes, transmits. One engine mutex covers QueueCommand, the image
// operations and each worker pass except its read and its write: a write may wait in the
// system (on Linux up to the kernel's 5 s USB time-out), and the window, the console loop and
// its watchdog must stay live meanwhile.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "base/Clock.h"
#include "base/NotifyTarget.h"
#include "device/HidDevice.h"
#include "image/FirmwareImage.h"
#include "protocol/FrameCodec.h"

enum BootCommand : std::uint8_t {
    READ_BOOT_INFO = 1,
    ERASE_FLASH = 2,
    PROGRAM_FLASH = 3,
    READ_CRC = 4,
    RUN_APPLICATION = 5,
};

// Records per PROGRAM_FLASH frame at most; fewer when the next record would not fit the payload.
constexpr int kRecordsPerFrame = 11;
// A worker's receive buffer; one report (64 bytes) is read into it per pass.
constexpr std::size_t kChunkBufferSize = 256;
// Payload of READ_CRC: code, start (4), length (4), crc (2).
constexpr std::uint16_t kReadCrcPayloadLength = 11;
// RUN_APPLICATION is always sent once with this time-out, whatever the caller passes.
constexpr std::uint16_t kRunApplicationTimeoutMs = 10;
// How long StopWorker waits at most for the worker to leave its loop before it joins it, and
// how often it looks.
constexpr std::uint32_t kStopWaitMs = 1000;
constexpr std::uint32_t kStopPollMs = 5;

// The decoder stores at most kReplyLimit bytes before it starts over at the front.
static_assert(kReplyLimit <= kReplyBufferSize);

class CBootEngineTestPeer;

// The command the engine works on now, for a watch from outside.
struct CPendingCommand {
    std::uint8_t code = 0;  // the code of the last command composed; 0 before any
    std::uint16_t tries = 0;
    std::uint16_t timeoutMs = 0;
    // Frames composed so far, the worker's follow-up frames included: changes with every step.
    std::uint32_t serial = 0;
};

class CBootEngine {
public:
    // Transmit state (m_txState).
    enum TxState : std::int32_t {
        Idle = 0,
        AwaitingReply = 1,
    };

    // `device`: the tablet's connection, owned by the caller (the update's session), which keeps
    // it until the engine is gone: the engine's worker reads and writes through it.
    CBootEngine(CHidDevice& device, IClock& clock);
    ~CBootEngine();
    CBootEngine(const CBootEngine&) = delete;
    CBootEngine& operator=(const CBootEngine&) = delete;

    // Composes a command into m_frame and arms its tries; sends nothing itself.
    bool QueueCommand(std::uint8_t command, std::uint16_t tries, std::uint16_t timeoutMs);
    // The transmit scheduler; the worker calls it once per pass.
    void ServiceTransmit();
    // Transmissions made out of tries, or records (lines) placed into frames out of all.
    // Writes nothing before any command was queued. Never waits behind the worker: while a pass
    // holds the engine (a write to a tablet that takes no reports), it gives the progress as the
    // last pass left it.
    void GetProgress(std::int32_t& done, std::int32_t& total);
    [[nodiscard]] CPendingCommand PendingCommand();

    // Starts the worker of a new connection (when none runs), which stamps every notice it posts
    // with the connection's number.
    void StartWorker(INotifyTarget* window);
    // The number of the worker's connection: 0 before the first StartWorker, one more for each
    // worker started since.
    [[nodiscard]] std::uint32_t Connection();
    // Asks the worker to stop and waits at most kStopWaitMs for it to leave its loop. True when
    // no worker runs any more. False when it is still inside a device call past that bound (the
    // tablet stopped taking reports): it stays asked to stop, the device must not be closed under
    // it, and a later StopWorker joins it once it has left. Any thread may call it, several at
    // once: one joins, the others wait for it and see the worker stopped.
    bool StopWorker();

    // One pass of the worker loop: receive (outside the engine lock), decode, act on a reply or
    // report a give-up, transmit, sleep 1 ms. BootWorkerProc loops it; tests drive it directly.
    void RunWorkerPass();

    // The image operations of the window thread, under the engine's lock.
    // Takes the image to program (read and judged beforehand: CFirmwareImage); several engines
    // may program one image at once. Null stands for no image. Nothing of an image that is not
    // whole is ever sent.
    void UseImage(std::shared_ptr<const CFirmwareImage> image);
    // The image's range and CRC, as READ_CRC asks for them; false (and zeros) without a whole
    // image.
    bool GetImageInfo(std::uint32_t& start, std::uint32_t& length, std::uint16_t& crc);
    // Every record (line) of the image has been placed into PROGRAM_FLASH frames.
    [[nodiscard]] bool AllLinesSent();

    // The device object, for the search, switch request and close of the workflow's press runner.
    CHidDevice& Device() { return m_device; }

private:
    friend class CBootEngineTestPeer;

    // The frame codec on this engine's buffers (FrameCodec.h). EncodeFrame appends the frame of
    // the first `length` bytes of m_payload to m_frame; it refuses (false, m_frameLen 0) a
    // payload that could overflow. DecodeBytes feeds m_reply through m_decoder.
    [[nodiscard]] bool EncodeFrame(std::uint16_t length);
    void DecodeBytes(const std::uint8_t* bytes, std::uint16_t count);

    // A transmission the scheduler has decided on, to be written outside the engine lock: its
    // frame waits in m_outgoing.
    struct CPlannedWrite {
        bool due = false;
        bool first = false;  // the command's first transmission: its deadline follows the write
        std::uint32_t serial = 0;  // m_framesComposed when it was planned
        std::uint16_t timeoutMs = 0;
        std::uint16_t length = 0;
    };

    // Bodies of the public operations; the caller holds m_mutex.
    bool QueueCommandLocked(std::uint8_t command, std::uint16_t tries, std::uint16_t timeoutMs);
    // The transmit scheduler's decision: a give-up, a wait, or a transmission to make.
    [[nodiscard]] CPlannedWrite PlanTransmitLocked();
    // Writes the planned frame without the engine lock, then takes it to record what the write
    // did; the progress is kept for GetProgress either way.
    void TransmitPlanned(const CPlannedWrite& planned);
    void RecordTransmissionLocked(const CPlannedWrite& planned);
    // Payload composers; each returns the payload length, 0 when nothing was composed.
    std::uint16_t ComposeReadCrc();
    // Writes READ_CRC's payload to `payload` (room for kReadCrcPayloadLength bytes).
    static std::uint16_t WriteReadCrcPayload(std::uint8_t* payload, std::uint32_t start,
                                             std::uint32_t length, std::uint16_t crc);
    std::uint16_t ComposeProgramFlash();
    // GetImageInfo's body.
    bool ImageInfoLocked(std::uint32_t& start, std::uint32_t& length, std::uint16_t& crc) const;
    void ArmTries(std::uint16_t tries, std::uint16_t timeoutMs);
    // Computes the progress (false before any command) and keeps it for GetProgress.
    bool ProgressLocked(std::int32_t& done, std::int32_t& total);

    // Worker (BootEngineWorker.cpp).
    static int BootWorkerProc(CBootEngine* engine);
    // Stops the worker and waits until it has left, however long its device call takes, then
    // joins it (the engine's destruction: nothing is freed under a worker).
    void JoinWorker();
    std::uint16_t ReceiveChunk(std::uint8_t* buffer);
    // Acts on the complete reply in m_reply; fills `notice` when the window must hear of it.
    void DispatchReply(BootNotice& notice);
    void HandleReply(BootNotice& notice);
    // A well-formed reply that does not answer the pending command: debug channel only.
    void NoteIgnoredReply(std::uint8_t code) const;
    // A reply to the pending command without the data it needs: debug channel only.
    void NoteShortReply(std::uint8_t code) const;
    void ReportGiveUp(BootNotice& notice);
    void MakeReplyNotice(std::uint8_t code, BootNotice& notice) const;

    std::thread m_worker;
    INotifyTarget* m_hNotifyWnd = nullptr;
    // A command's payload is composed here; EncodeFrame leaves its CRC behind it.
    std::uint8_t m_payload[kPayloadBufferSize] = {};
    std::uint8_t m_frame[kFrameBufferSize] = {};
    std::uint16_t m_frameLen = 0;
    // The copy of m_frame a transmission writes: the worker's only, used outside the lock, so
    // that a command queued meanwhile can compose its frame in m_frame.
    std::uint8_t m_outgoing[kFrameBufferSize] = {};
    std::uint8_t m_reply[kReplyBufferSize] = {};
    std::uint16_t m_replyLen = 0;
    CFrameDecoder m_decoder;
    std::uint16_t m_triesLeft = 0;
    std::uint8_t m_frameComplete = 0;
    std::uint8_t m_command = 0;
    std::uint8_t m_noReply = 0;
    std::int32_t m_txState = Idle;
    std::uint16_t m_triesTotal = 0;
    std::uint16_t m_timeoutMs = 0;
    // The tick at which the current transmission times out.
    std::uint32_t m_deadline = 0;
    // The image PROGRAM_FLASH and READ_CRC are composed from; never null. Shared, never changed.
    std::shared_ptr<const CFirmwareImage> m_image = std::make_shared<const CFirmwareImage>();
    // The image's record the next PROGRAM_FLASH frame starts with: also the progress done.
    std::size_t m_nextRecord = 0;
    std::uint8_t m_firstBatch = 1;
    std::uint32_t m_framesComposed = 0;
    std::uint32_t m_connection = 0;  // see Connection()
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    // Held by StartWorker and StopWorker for m_worker: of two threads stopping the worker at
    // once, one joins it and the other waits for that.
    std::mutex m_workerMutex;
    // Signalled when the worker has left its loop (m_finished), for StopWorker's wait.
    std::mutex m_finishMutex;
    std::condition_variable m_finishedSignal;
    // The progress as the last holder of m_mutex left it (GetProgress while the lock is busy):
    // done in the high half, total in the low half, so that both are read from one moment;
    // kNoProgressShown before any command.
    static constexpr std::uint64_t kNoProgressShown = ~std::uint64_t{0};
    std::atomic<std::uint64_t> m_shownProgress{kNoProgressShown};
    CHidDevice& m_device;

    IClock& m_clock;
    // Guards every member above except m_worker (m_workerMutex), m_outgoing (the worker's), the
    // atomics and m_device (its own mutex).
    std::mutex m_mutex;
};
