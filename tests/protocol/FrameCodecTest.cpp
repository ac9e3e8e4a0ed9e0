// The frame codec: Crc16, EncodeFrame and DecodeBytes.

#include <cstring>
#include <string>
#include <vector>

#include "EngineTestFixture.h"
#include "base/Crc16.h"

namespace {

// Checks how bytes are turned into wire frames and back, starting with the checksum both
// directions depend on. A payload gets its CRC appended low byte first, then SOH, EOT and DLE
// values are prefixed with DLE, and a plain SOH and EOT enclose the result. Decoding reverses this
// across chunks of arbitrary length, so reply bytes, their count, the completion flag and a
// pending escape must carry over between calls. Some tests go through an engine and its peer,
// others use the encoder and decoder directly with buffers owned by the test.
struct CrcCase {
    Bytes data;
    std::uint16_t crc;
};

// The empty input gives 0, so the CRC starts from zero and has no final inversion. The single-byte
// values reappear in the frames below: 0x2042 for payload 02 travels as 42 20.
TEST(Crc16Test, KnownValues) {
    const std::string digits = "123456789";
    const std::vector<CrcCase> cases = {
        {{}, 0x0000},     {Bytes(digits.begin(), digits.end()), 0x31C3},
        {{0x01}, 0x1021}, {{0x02}, 0x2042},
        {{0x05}, 0x50A5},
    };
    for (const CrcCase& c : cases) {
        EXPECT_EQ(Crc16(c.data.data(), static_cast<std::uint32_t>(c.data.size())), c.crc)
            << c.data.size() << " bytes";
    }
}

using FrameCodecTest = EngineTest;

// The wire field holds the complete frame with its delimiters, CRC and escapes, while the payload
// field is unescaped and has no CRC.
struct EncodeCase {
    const char* name;
    Bytes payload;
    Bytes wire;
};

TEST_F(FrameCodecTest, EncodesExactWireBytes) {
    const std::vector<EncodeCase> cases = {
        {"READ_BOOT_INFO: code and CRC high byte escaped",
         {0x01},
         {0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04}},
        {"ERASE_FLASH", {0x02}, {0x01, 0x02, 0x42, 0x20, 0x04}},
        {"RUN_APPLICATION", {0x05}, {0x01, 0x05, 0xA5, 0x50, 0x04}},
        {"every payload byte escaped",
         {0x10, 0x04, 0x01},
         {0x01, 0x10, 0x10, 0x10, 0x04, 0x10, 0x01, 0x86, 0x9F, 0x04}},
    };
    for (const EncodeCase& c : cases) {
        // EncodeFrame is given only a length, so the payload must already lie at the start of the
        // engine's own payload buffer.
        std::memcpy(peer.Payload(), c.payload.data(), c.payload.size());
        const auto length = static_cast<std::uint16_t>(c.payload.size());
        ASSERT_TRUE(peer.EncodeFrame(length)) << c.name;
        EXPECT_EQ(peer.Frame(), c.wire) << c.name;
        // The CRC is left behind the payload, low byte first.
        const std::uint16_t crc = Crc16(c.payload.data(), length);
        // The CRC stays unescaped in the payload buffer. For payload 01 it is 21 10 here, although
        // the wire carries 21 10 10.
        EXPECT_EQ(peer.Payload()[length], crc & 0xFF) << c.name;
        EXPECT_EQ(peer.Payload()[length + 1], crc >> 8) << c.name;
        // Encoding appends to a frame already present. Without this reset, the second case would
        // find its five bytes behind the seven of the first.
        peer.ResetFrame();
    }
}

// The largest payload fits both buffers even when every byte needs an escape; one more byte is
// refused without touching the buffers.
TEST_F(FrameCodecTest, PayloadLimitIsEnforced) {
    // With two CRC bytes and every byte escaped, 497 payload bytes need 2 * (497 + 2) + 2 = 1000
    // frame bytes.
    struct LimitCase {
        std::uint16_t length;
        bool accepted;
    };
    for (const LimitCase c : {LimitCase{497, true}, LimitCase{498, false}}) {
        std::uint8_t* const payload = peer.Payload();
        std::memset(payload, DLE, c.length);
        // These two markers sit exactly where the CRC would be written. They must survive a
        // refusal, while an accepted payload overwrites them.
        payload[c.length] = 0xAA;
        payload[c.length + 1] = 0xBB;
        EXPECT_EQ(peer.EncodeFrame(c.length), c.accepted) << c.length;
        if (!c.accepted) {
            EXPECT_EQ(peer.FrameLen(), 0) << c.length;
            EXPECT_EQ(payload[c.length], 0xAA);
            EXPECT_EQ(payload[c.length + 1], 0xBB);
            continue;
        }
        Bytes expected{SOH};
        for (int i = 0; i < c.length; ++i) expected.insert(expected.end(), {DLE, DLE});
        const std::uint16_t crc = Crc16(payload, c.length);
        for (std::uint8_t b :
             {static_cast<std::uint8_t>(crc & 0xFF), static_cast<std::uint8_t>(crc >> 8)}) {
            // CRC bytes follow the same escape rule as payload bytes, so the frame length depends
            // on the CRC value and the expected frame has to be built from it.
            if (b == SOH || b == EOT || b == DLE) expected.push_back(DLE);
            expected.push_back(b);
        }
        expected.push_back(EOT);
        EXPECT_EQ(peer.Frame(), expected);
        EXPECT_LE(peer.FrameLen(), kFrameBufferSize);
    }
}

// Pads a chunk to a full 64-byte report. The default fill is none of the control values, and a
// head longer than 64 bytes would be cut.
Bytes Chunk64(Bytes head, std::uint8_t fill = 0xFF) {
    head.resize(64, fill);
    return head;
}

// The expected values describe the state after the last chunk. The reply is unescaped but still
// includes the CRC, and for an incomplete frame it holds whatever has been stored so far.
struct DecodeCase {
    const char* name;
    std::vector<Bytes> chunks;
    bool complete;
    Bytes reply;  // m_reply[0, m_replyLen)
    bool escapePending;
};

TEST_F(FrameCodecTest, DecodesChunks) {
    const Bytes readBootInfo = {0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04};
    // The CRC of 02 is sent as 42 20, so the 21 here makes the check fail at EOT.
    const Bytes badCrc = {0x01, 0x02, 0x42, 0x21, 0x04};
    // Frame 01 02 10 04 E6 26 04 cut right after its DLE, at the 64-byte report boundary.
    Bytes cutAfterDle(61, 0x20);
    // 61 filler bytes plus these three make 64. The filler precedes SOH, which restarts the reply,
    // so none of it may appear in the result.
    cutAfterDle.insert(cutAfterDle.end(), {0x01, 0x02, 0x10});
    // A frame needs at least one byte besides its CRC. 00 00 is the correct CRC of no data, so the
    // check alone would accept it and the length has to be tested too.
    const std::vector<DecodeCase> cases = {
        {"READ_BOOT_INFO frame", {readBootInfo}, true, {0x01, 0x21, 0x10}, false},
        {"DLE at the end of a chunk escapes the EOT value that opens the next",
         {cutAfterDle, Chunk64({0x04, 0xE6, 0x26, 0x04})},
         true,
         {0x02, 0x04, 0xE6, 0x26},
         false},
        {"CRC of nothing after SOH is no frame",
         {{0x01, 0x00, 0x00, 0x04}},
         false,
         {0x00, 0x00},
         false},
        {"EOT after one byte", {{0x01, 0x05, 0x04}}, false, {0x05}, false},
        {"bad CRC, then SOH and a good frame",
         {badCrc, {0x01, 0x02, 0x42, 0x20, 0x04}},
         true,
         {0x02, 0x42, 0x20},
         false},
        {"two frames in one chunk: the second is discarded",
         {{0x01, 0x02, 0x42, 0x20, 0x04, 0x01, 0x05, 0xA5, 0x50, 0x04}},
         true,
         {0x02, 0x42, 0x20},
         false},
        {"a completed frame blocks later chunks",
         {{0x01, 0x02, 0x42, 0x20, 0x04}, {0x01, 0x05, 0xA5, 0x50, 0x04}},
         true,
         {0x02, 0x42, 0x20},
         false},
        {"no SOH needed on a fresh decoder",
         {{0x02, 0x42, 0x20, 0x04}},
         true,
         {0x02, 0x42, 0x20},
         false},
        {"DLE left pending at the end of the input", {{0x01, 0x07, 0x10}}, false, {0x07}, true},
        {"an empty chunk changes nothing", {{}}, false, {}, false},
    };
    for (const DecodeCase& c : cases) {
        // The completion flag, stored reply and escape state outlive a chunk, so each case gets
        // its own engine. Otherwise the first completed frame would block the cases after it.
        CHidDevice freshDevice(platform);
        CBootEngine fresh(freshDevice, clock);
        CBootEngineTestPeer codec(fresh);
        for (const Bytes& chunk : c.chunks) codec.DecodeBytes(chunk);
        EXPECT_EQ(codec.FrameComplete(), c.complete) << c.name;
        EXPECT_EQ(codec.Reply(), c.reply) << c.name;
        EXPECT_EQ(codec.EscapePending(), c.escapePending) << c.name;
    }
}

// Bytes without SOH never run past the limit: the count falls back to 0 and storing starts over.
TEST_F(FrameCodecTest, LongRunWithoutSohWrapsAtLimit) {
    Bytes run(300);
    // The values run from 0x20 to 0xE7, which avoids SOH, EOT and DLE, so each byte is stored as
    // plain data.
    for (std::size_t i = 0; i < run.size(); ++i) run[i] = static_cast<std::uint8_t>(0x20 + i % 200);
    for (std::size_t at = 0; at < run.size(); at += 64) {
        const std::size_t n = std::min<std::size_t>(64, run.size() - at);
        peer.DecodeBytes(Bytes(run.begin() + at, run.begin() + at + n));
        EXPECT_LE(peer.ReplyLen(), kReplyLimit);
    }
    // With a limit of 253, the count returns to 0 within the fourth chunk and ends at 300 - 253 =
    // 47.
    ASSERT_EQ(peer.ReplyLen(), 300 - kReplyLimit);
    EXPECT_EQ(peer.Reply()[0], run[kReplyLimit]);  // the 254th byte
    EXPECT_FALSE(peer.FrameComplete());
}

// The escape state survives a completed frame and the worker's clearing of the flag.
TEST_F(FrameCodecTest, NextFrameAfterCompletionIsDecoded) {
    peer.DecodeBytes({0x01, 0x02, 0x42, 0x20, 0x04});
    ASSERT_TRUE(peer.FrameComplete());
    // Decoding ignores input while the flag is set, so the second frame would be dropped without
    // this call.
    peer.ClearFrameComplete();
    peer.DecodeBytes({0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04});
    EXPECT_TRUE(peer.FrameComplete());
    EXPECT_EQ(peer.Reply(), (Bytes{0x01, 0x21, 0x10}));
}

// The encoder works on the caller's buffers only: it refuses a payload whose CRC or frame would
// not fit them, and appends behind a frame already there.
TEST(FrameEncoder, WorksOnTheCallersBuffers) {
    // For a one-byte payload the payload buffer needs 1 + 2 bytes, and the frame buffer needs 2 *
    // 3 + 2 = 8 free bytes behind frameLen. The worst case decides, even though the frame produced
    // here takes only five.
    struct BufferCase {
        const char* name;
        std::size_t payloadSize;
        std::size_t frameSize;
        std::uint16_t frameLen;
        bool accepted;
    };
    const std::vector<BufferCase> cases = {
        {"room for payload, CRC and the worst frame", 3, 8, 0, true},
        {"no room for the CRC", 2, 8, 0, false},
        {"frame could need one byte more", 3, 7, 0, false},
        {"appended behind two bytes", 3, 10, 2, true},
        {"nothing fits behind the frame there", 3, 10, 3, false},
    };
    for (const BufferCase& c : cases) {
        std::vector<std::uint8_t> payload(c.payloadSize, 0xEE);
        payload[0] = ERASE_FLASH;
        std::vector<std::uint8_t> frame(c.frameSize, 0xEE);
        std::uint16_t frameLen = c.frameLen;
        EXPECT_EQ(EncodeFrame(payload, 1, frame, frameLen), c.accepted) << c.name;
        if (!c.accepted) {
            // A refusal sets the length to 0 even where it was 3 before, and the buffer keeps its
            // fill, so the room is checked before anything is written.
            EXPECT_EQ(frameLen, 0) << c.name;
            EXPECT_EQ(frame, std::vector<std::uint8_t>(c.frameSize, 0xEE)) << c.name;
            continue;
        }
        EXPECT_EQ(frameLen, c.frameLen + 5) << c.name;
        EXPECT_EQ(Bytes(frame.begin() + c.frameLen, frame.begin() + frameLen),
                  (Bytes{0x01, 0x02, 0x42, 0x20, 0x04}))
            << c.name;
    }
}

// Each decoder keeps its own escape state: a DLE that ends one tablet's report escapes the next
// byte of that tablet only.
TEST(FrameDecoder, EscapeStateBelongsToEachDecoder) {
    CFrameDecoder first;
    CFrameDecoder second;
    std::uint8_t replies[2][kReplyBufferSize] = {};
    std::uint16_t lengths[2] = {};
    std::uint8_t complete[2] = {};
    // The decoder reports through the caller's array, count and flag, which is why the results are
    // read from those variables after Decode.
    const CReplyBuffer firstReply{replies[0], lengths[0], complete[0]};
    const CReplyBuffer secondReply{replies[1], lengths[1], complete[1]};
    const std::uint8_t head[] = {0x01, 0x02, 0x10};  // frame 01 02 10 04 E6 26 04, cut after DLE
    const std::uint8_t tail[] = {0x04, 0xE6, 0x26, 0x04};
    const std::uint8_t erase[] = {0x01, 0x02, 0x42, 0x20, 0x04};
    first.Decode(head, sizeof head, firstReply);
    EXPECT_TRUE(first.EscapePending());
    EXPECT_FALSE(second.EscapePending());
    // A whole frame for the second decoder runs while the first holds a pending escape. With
    // shared state, this SOH would be stored as data, and the 04 that opens the tail would end the
    // first frame too early.
    second.Decode(erase, sizeof erase, secondReply);
    first.Decode(tail, sizeof tail, firstReply);
    EXPECT_EQ(complete[0], 1);
    EXPECT_EQ(Bytes(replies[0], replies[0] + lengths[0]), (Bytes{0x02, 0x04, 0xE6, 0x26}));
    EXPECT_EQ(complete[1], 1);
    EXPECT_EQ(Bytes(replies[1], replies[1] + lengths[1]), (Bytes{0x02, 0x42, 0x20}));
    EXPECT_FALSE(first.EscapePending());
    EXPECT_FALSE(second.EscapePending());
}

}  // namespace
