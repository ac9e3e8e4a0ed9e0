// CBootEngine's commands: QueueCommand, ServiceTransmit and GetProgress.

#include <string>
#include <vector>

#include "EngineTestFixture.h"
#include "HexLines.h"
#include "base/Crc16.h"

namespace {

using CommandEngineTest = EngineTest;

// The payload of a wire frame, its CRC checked and removed.
Bytes PayloadOf(const Bytes& wire) {
    Bytes plain = Unescape(wire);
    if (plain.size() < 3) return {};
    const std::uint16_t crc =
        static_cast<std::uint16_t>(plain[plain.size() - 2] | (plain[plain.size() - 1] << 8));
    plain.resize(plain.size() - 2);
    if (Crc16(plain.data(), static_cast<std::uint32_t>(plain.size())) != crc) return {};
    return plain;
}

struct QueueCase {
    std::uint8_t command;
    std::uint16_t tries;
    std::uint16_t timeoutMs;
    Bytes wire;
    std::uint16_t armedTries;
    std::uint16_t armedTimeoutMs;
};

TEST_F(CommandEngineTest, QueuesPlainCommands) {
    const std::vector<QueueCase> cases = {
        {READ_BOOT_INFO, 30, 200, {0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04}, 30, 200},
        {ERASE_FLASH, 3, 5000, {0x01, 0x02, 0x42, 0x20, 0x04}, 3, 5000},
        {RUN_APPLICATION, 3, 5000, {0x01, 0x05, 0xA5, 0x50, 0x04}, 1, 10},
    };
    for (const QueueCase& c : cases) {
        EXPECT_TRUE(engine.QueueCommand(c.command, c.tries, c.timeoutMs));
        EXPECT_EQ(peer.Frame(), c.wire) << int(c.command);
        EXPECT_EQ(peer.Command(), c.command);
        EXPECT_EQ(peer.TriesLeft(), c.armedTries) << int(c.command);
        EXPECT_EQ(peer.TriesTotal(), c.armedTries) << int(c.command);
        EXPECT_EQ(peer.TimeoutMs(), c.armedTimeoutMs) << int(c.command);
        EXPECT_EQ(peer.TxState(), CBootEngine::Idle);
        EXPECT_FALSE(peer.NoReply());
    }
}

// A code outside 1 to 5 composes nothing and leaves the armed tries alone.
TEST_F(CommandEngineTest, RefusesUnknownCodes) {
    for (std::uint8_t code : {0, 6, 255}) {
        ASSERT_TRUE(engine.QueueCommand(ERASE_FLASH, 3, 5000));
        EXPECT_FALSE(engine.QueueCommand(code, 7, 70));
        EXPECT_EQ(peer.FrameLen(), 0) << int(code);
        EXPECT_EQ(peer.Command(), code);
        EXPECT_EQ(peer.TriesLeft(), 3);
        EXPECT_EQ(peer.TriesTotal(), 3);
        EXPECT_EQ(peer.TimeoutMs(), 5000);
    }
}

TEST_F(CommandEngineTest, ReadCrcPayloadAndEscapes) {
    EXPECT_EQ(peer.WriteReadCrcPayload(256, 64, 0x1001), 11);
    EXPECT_EQ(Bytes(peer.Payload(), peer.Payload() + 11),
              (Bytes{0x04, 0x00, 0x01, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x01, 0x10}));
    ASSERT_TRUE(peer.EncodeFrame(11));
    // The code, both 0x01 bytes and the 0x10 are escaped; so is nothing else.
    EXPECT_EQ(peer.Frame(), (Bytes{0x01, 0x10, 0x04, 0x00, 0x10, 0x01, 0x00, 0x00, 0x40, 0x00, 0x00,
                                   0x00, 0x10, 0x01, 0x10, 0x10, 0x74, 0xF1, 0x04}));
}

// READ_CRC carries the range and CRC of the image, with the usual tries.
TEST_F(CommandEngineTest, ReadCrcTakesImageInfo) {
    peer.SetLines({":020000041D00DD\n", LineOf(DataRecord(0x0010, 16, 3)), ":00000001FF\n"});
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint16_t crc = 0;
    engine.GetImageInfo(start, length, crc);
    ASSERT_EQ(start, 0x9D000010u);

    ASSERT_TRUE(engine.QueueCommand(READ_CRC, 3, 5000));
    const Bytes expected = {0x04,
                            0x10,
                            0x00,
                            0x00,
                            0x9D,
                            static_cast<std::uint8_t>(length),
                            0x00,
                            0x00,
                            0x00,
                            static_cast<std::uint8_t>(crc & 0xFF),
                            static_cast<std::uint8_t>(crc >> 8)};
    EXPECT_EQ(PayloadOf(peer.Frame()), expected);
    EXPECT_EQ(peer.TriesLeft(), 3);
    EXPECT_EQ(peer.TimeoutMs(), 5000);
}

// One step of the transmit scheduler: move the clock, call ServiceTransmit, look at the state.
struct TxStep {
    std::uint32_t advanceMs;
    std::size_t framesSent;
    std::int32_t state;
    std::uint16_t triesLeft;
    bool noReply;
};

// Two tries of 100 ms. Run from an ordinary start and from one just before the 32-bit tick
// count wraps, so that the deadline lies beyond the wrap: the schedule must not change.
TEST_F(CommandEngineTest, TransmitScheduleAcrossTickWrap) {
    const std::vector<TxStep> steps = {
        {0, 1, CBootEngine::AwaitingReply, 1, false},   // first transmission
        {10, 1, CBootEngine::AwaitingReply, 1, false},  // well before the deadline
        {90, 1, CBootEngine::AwaitingReply, 1, false},  // at the deadline: still waiting
        {1, 2, CBootEngine::AwaitingReply, 0, false},   // past it: retransmitted
        {0, 2, CBootEngine::Idle, 0, true},             // last try used: given up at once
        {5000, 2, CBootEngine::Idle, 0, true},          // nothing more is sent
    };
    Connect();
    for (std::uint32_t start : {1000u, 0xFFFFFFFFu - 49u}) {
        clock.Set(start);
        const std::size_t before = platform.FrameCount();
        ASSERT_TRUE(engine.QueueCommand(ERASE_FLASH, 2, 100));
        for (std::size_t i = 0; i < steps.size(); ++i) {
            clock.Advance(steps[i].advanceMs);
            engine.ServiceTransmit();
            EXPECT_EQ(platform.FrameCount() - before, steps[i].framesSent)
                << start << " step " << i;
            EXPECT_EQ(peer.TxState(), steps[i].state) << start << " step " << i;
            EXPECT_EQ(peer.TriesLeft(), steps[i].triesLeft) << start << " step " << i;
            EXPECT_EQ(peer.NoReply(), steps[i].noReply) << start << " step " << i;
        }
        Pass();  // reports the give-up and clears it
    }
}

// A command queued while another awaits its reply replaces it, and goes out once the earlier
// deadline has passed.
TEST_F(CommandEngineTest, QueuedWhileAwaitingGoesOutAfterDeadline) {
    Connect();
    ASSERT_TRUE(engine.QueueCommand(READ_BOOT_INFO, 30, 200));
    engine.ServiceTransmit();
    ASSERT_TRUE(engine.QueueCommand(ERASE_FLASH, 3, 5000));
    clock.Advance(200);
    engine.ServiceTransmit();
    ASSERT_EQ(platform.FrameCount(), 1u);
    clock.Advance(1);
    engine.ServiceTransmit();
    const auto frames = platform.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1], (Bytes{0x01, 0x02, 0x42, 0x20, 0x04}));
    EXPECT_EQ(peer.TriesLeft(), 2);
}

TEST_F(CommandEngineTest, ProgressWritesNothingWithoutValidCommand) {
    struct Case {
        bool queueFirst;
        std::uint8_t code;
    };
    for (const Case c : {Case{false, 0}, Case{true, 0}, Case{true, 6}}) {
        if (c.queueFirst) (void)engine.QueueCommand(c.code, 3, 5000);
        std::int32_t done = -7;
        std::int32_t total = -9;
        engine.GetProgress(done, total);
        EXPECT_EQ(done, -7) << int(c.code);
        EXPECT_EQ(total, -9) << int(c.code);
    }
}

TEST_F(CommandEngineTest, ProgressCountsTransmissions) {
    Connect();
    ASSERT_TRUE(engine.QueueCommand(ERASE_FLASH, 3, 5000));
    std::int32_t done = -1;
    std::int32_t total = -1;
    engine.GetProgress(done, total);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(total, 3);
    for (std::int32_t sent = 1; sent <= 3; ++sent) {
        engine.ServiceTransmit();
        engine.GetProgress(done, total);
        EXPECT_EQ(done, sent);
        EXPECT_EQ(total, 3);
        clock.Advance(5001);
    }
}

TEST_F(CommandEngineTest, ProgressCountsLinesDuringProgramming) {
    peer.SetLines(LinesOf(WholeImageRecords(std::vector<std::size_t>(998, 16))));
    ASSERT_TRUE(engine.QueueCommand(PROGRAM_FLASH, 3, 5000));
    peer.SetFirstBatch(false);
    ASSERT_TRUE(engine.QueueCommand(PROGRAM_FLASH, 3, 5000));
    std::int32_t done = -1;
    std::int32_t total = -1;
    engine.GetProgress(done, total);
    EXPECT_EQ(done, 22);
    EXPECT_EQ(total, 1000);
}

struct BatchCase {
    const char* name;
    std::vector<std::size_t> dataLengths;  // one data line per entry, between the address and
                                           // end-of-file lines of a whole image
    std::vector<std::size_t> perFrame;     // records in each frame composed
};

// Frames take up to eleven records each, as many as fit the payload; the records of all frames
// together are exactly the records of the lines, in order, none cut or skipped. Every image has
// a 7-byte address record first and a 5-byte end-of-file record last.
TEST_F(CommandEngineTest, ProgramFlashBatches) {
    const std::vector<BatchCase> cases = {
        {"25 short lines", std::vector<std::size_t>(23, 16), {11, 11, 3}},
        {"exactly 11 lines", std::vector<std::size_t>(9, 16), {11}},
        // 255 data bytes: 260-byte records, the longest Intel HEX has: one per frame, with the
        // short address and end-of-file records beside the first and the last.
        {"longest records, one per frame", std::vector<std::size_t>(3, 255), {2, 1, 2}},
        // 105-byte records: 1 + 7 + 4 * 105 = 428 leaves no room for a fifth.
        {"100-byte records, four per frame", std::vector<std::size_t>(10, 100), {5, 4, 3}},
        // 1 + 7 + 5 * 21 + 256 = 369; the second long record would end at 625: it opens frame two.
        {"long record that does not fit goes first in the next frame",
         {16, 16, 16, 16, 16, 251, 251, 16},
         {7, 3}},
        // Records of no data but one (an image needs some data in flash to be whole).
        {"eleven records even when more would fit",
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {11, 3}},
    };
    for (const BatchCase& c : cases) {
        const std::vector<Bytes> records = WholeImageRecords(c.dataLengths);
        peer.SetLines(LinesOf(records));
        peer.SetFirstBatch(true);
        std::vector<Bytes> sent;
        std::vector<std::size_t> perFrame;
        while (engine.QueueCommand(PROGRAM_FLASH, 3, 5000)) {
            peer.SetFirstBatch(false);
            const Bytes payload = PayloadOf(peer.Frame());
            ASSERT_FALSE(payload.empty()) << c.name;
            EXPECT_EQ(payload[0], PROGRAM_FLASH) << c.name;
            EXPECT_LE(payload.size(), kMaxPayloadLength) << c.name;
            const std::vector<Bytes> inFrame =
                SplitRecords(Bytes(payload.begin() + 1, payload.end()));
            perFrame.push_back(inFrame.size());
            sent.insert(sent.end(), inFrame.begin(), inFrame.end());
            ASSERT_LE(perFrame.size(), records.size()) << c.name;
        }
        EXPECT_EQ(perFrame, c.perFrame) << c.name;
        EXPECT_EQ(sent, records) << c.name;
        EXPECT_EQ(peer.FrameLen(), 0) << c.name;
        EXPECT_EQ(peer.NextRecord(), records.size());
    }
}

TEST_F(CommandEngineTest, FirstBatchStartsAgainAtFirstLine) {
    peer.SetLines(LinesOf(WholeImageRecords(std::vector<std::size_t>(23, 16))));
    ASSERT_TRUE(engine.QueueCommand(PROGRAM_FLASH, 3, 5000));
    const Bytes first = peer.Frame();
    peer.SetFirstBatch(false);
    ASSERT_TRUE(engine.QueueCommand(PROGRAM_FLASH, 3, 5000));
    ASSERT_NE(peer.Frame(), first);
    peer.SetFirstBatch(true);
    ASSERT_TRUE(engine.QueueCommand(PROGRAM_FLASH, 3, 5000));
    EXPECT_EQ(peer.Frame(), first);
    EXPECT_EQ(peer.NextRecord(), 11u);
}

TEST_F(CommandEngineTest, ProgramFlashWithoutLinesIsRefused) {
    ASSERT_TRUE(engine.QueueCommand(ERASE_FLASH, 3, 5000));
    EXPECT_FALSE(engine.QueueCommand(PROGRAM_FLASH, 3, 5000));
    EXPECT_EQ(peer.FrameLen(), 0);
    EXPECT_EQ(peer.Command(), PROGRAM_FLASH);
    EXPECT_EQ(peer.TriesLeft(), 3);
}

}  // namespace
