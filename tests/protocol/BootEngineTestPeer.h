#pragma once
// Reaches into CBootEngine for tests: the codec, the protocol state and the image. Use it
// only while no worker thread runs (before StartWorker or after StopWorker).

#include <string>
#include <vector>

#include "protocol/BootEngine.h"
#include "tests/mock/ScriptedHidBus.h"

class CBootEngineTestPeer {
public:
    explicit CBootEngineTestPeer(CBootEngine& engine) : m_engine(engine) {}

    bool EncodeFrame(std::uint16_t length) { return m_engine.EncodeFrame(length); }
    std::uint16_t WriteReadCrcPayload(std::uint32_t start, std::uint32_t length,
                                      std::uint16_t crc) {
        return CBootEngine::WriteReadCrcPayload(m_engine.m_payload, start, length, crc);
    }
    // The engine's payload buffer, where commands are composed.
    std::uint8_t* Payload() { return m_engine.m_payload; }
    bool EscapePending() const { return m_engine.m_decoder.EscapePending(); }
    void DecodeBytes(const Bytes& bytes) {
        m_engine.DecodeBytes(bytes.data(), static_cast<std::uint16_t>(bytes.size()));
    }

    // What QueueCommand does before it composes: the next frame starts at the front.
    void ResetFrame() { m_engine.m_frameLen = 0; }
    Bytes Frame() const { return Bytes(m_engine.m_frame, m_engine.m_frame + m_engine.m_frameLen); }
    std::uint16_t FrameLen() const { return m_engine.m_frameLen; }
    Bytes Reply() const { return Bytes(m_engine.m_reply, m_engine.m_reply + m_engine.m_replyLen); }
    std::uint16_t ReplyLen() const { return m_engine.m_replyLen; }
    bool FrameComplete() const { return m_engine.m_frameComplete != 0; }
    void ClearFrameComplete() { m_engine.m_frameComplete = 0; }

    std::uint8_t Command() const { return m_engine.m_command; }
    std::uint16_t TriesLeft() const { return m_engine.m_triesLeft; }
    std::uint16_t TriesTotal() const { return m_engine.m_triesTotal; }
    std::uint16_t TimeoutMs() const { return m_engine.m_timeoutMs; }
    std::int32_t TxState() const { return m_engine.m_txState; }
    bool NoReply() const { return m_engine.m_noReply != 0; }
    bool FirstBatch() const { return m_engine.m_firstBatch != 0; }
    void SetFirstBatch(bool on) { m_engine.m_firstBatch = on ? 1 : 0; }
    bool StopSet() const { return m_engine.m_stop.load(); }
    bool Finished() const { return m_engine.m_finished.load(); }
    bool WorkerRunning() const { return m_engine.m_worker.joinable(); }

    void SetNotifyTarget(INotifyTarget* target) { m_engine.m_hNotifyWnd = target; }
    // The record of the image the next PROGRAM_FLASH frame starts with (the progress done).
    std::size_t NextRecord() const { return m_engine.m_nextRecord; }
    // Gives the engine hand-made lines read as an image, as the library's lines are read.
    void SetLines(const std::vector<std::string>& lines) {
        m_engine.UseImage(std::make_shared<const CFirmwareImage>(
            CFirmwareImage::FromLines(HexLineList(lines.begin(), lines.end()))));
    }

private:
    CBootEngine& m_engine;
};
