// The tablet's own frame encoder and receiver: known frames of the protocol, and the ways a
// stream of report bytes can go wrong.

#include <gtest/gtest.h>

#include <vector>

#include "device/virtual/TabletFrameReader.h"
#include "device/virtual/TabletFrameWriter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The buffer starts at the size TabletFrameSize gives and is cut to the length the encoder
// returns, since the number of escapes depends on the bytes. A refused payload returns 0 and comes
// out as an empty vector.
Bytes Encode(const Bytes& payload) {
    Bytes out(TabletFrameSize(static_cast<std::uint16_t>(payload.size())));
    const std::uint16_t n =
        EncodeTabletFrame(payload.data(), static_cast<std::uint16_t>(payload.size()), out.data(),
                          static_cast<std::uint16_t>(out.size()));
    out.resize(n);
    return out;
}

struct CFeedResult {
    std::vector<Bytes> frames;
    int rejected = 0;
};

// Pushes the stream byte by byte and copies a payload out at its Complete event, before the next
// Push can change the reader's buffer. The reader belongs to the caller, so a frame may span two
// calls.
CFeedResult Feed(CTabletFrameReader& reader, const Bytes& stream) {
    CFeedResult result;
    for (std::uint8_t b : stream) {
        const EFrameEvent event = reader.Push(b);
        if (event == EFrameEvent::Complete) {
            result.frames.emplace_back(reader.Payload(), reader.Payload() + reader.PayloadLength());
        }
        if (event == EFrameEvent::Rejected) ++result.rejected;
    }
    return result;
}

struct CKnownFrame {
    const char* name;
    Bytes payload;
    Bytes wire;
};

TEST(TabletFrameCodec, EncodesKnownFrames) {
    // On the wire a frame is 0x01, the payload, its CRC with the low byte first, and 0x04. A 0x01,
    // 0x04 or 0x10 in between gets a 0x10 in front. Payload 0x02 has CRC 0x2042, hence 0x42 0x20
    // before the closing 0x04.
    const CKnownFrame cases[] = {
        // Code and the CRC's high byte (0x10) both escaped.
        {"read boot info", {0x01}, {0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04}},
        {"erase", {0x02}, {0x01, 0x02, 0x42, 0x20, 0x04}},
        {"run application", {0x05}, {0x01, 0x05, 0xA5, 0x50, 0x04}},
        {"read crc request",
         {0x04, 0x00, 0x01, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x01, 0x10},
         {0x01, 0x10, 0x04, 0x00, 0x10, 0x01, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x10, 0x01, 0x10,
          0x10, 0x74, 0xF1, 0x04}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Encode(c.payload), c.wire) << c.name;
    }
}

TEST(TabletFrameCodec, EncoderRefusesWhatDoesNotFit) {
    const Bytes payload{0x01, 0x01, 0x01};
    // One byte less than TabletFrameSize asks for. Each 0x01 of the payload needs an escape, so
    // the three take six bytes on the wire.
    Bytes out(TabletFrameSize(3) - 1);
    EXPECT_EQ(
        EncodeTabletFrame(payload.data(), 3, out.data(), static_cast<std::uint16_t>(out.size())),
        0);
    // An empty payload has no command code, and is refused with the same 0.
    EXPECT_EQ(
        EncodeTabletFrame(payload.data(), 0, out.data(), static_cast<std::uint16_t>(out.size())),
        0);
}

TEST(TabletFrameCodec, EveryByteValueSurvivesTheRoundTrip) {
    Bytes payload;
    // The 256 values include 0x01, 0x04 and 0x10, which would start, end or escape if they went
    // out bare.
    for (int v = 0; v < 256; ++v) payload.push_back(static_cast<std::uint8_t>(v));
    CTabletFrameReader reader;
    const CFeedResult result = Feed(reader, Encode(payload));
    ASSERT_EQ(result.frames.size(), 1u);
    EXPECT_EQ(result.frames[0], payload);
    EXPECT_EQ(result.rejected, 0);
}

struct CStreamCase {
    const char* name;
    Bytes stream;
    std::vector<Bytes> frames;
    int rejected;
};

TEST(TabletFrameReader, FindsGoodFramesInTheStream) {
    // A rejection is counted for a frame that had begun: at an end byte with a bad CRC or no code,
    // or at a bare 0x01 that starts the next frame early. Bytes outside a frame count as nothing,
    // and a frame still open at the end of the stream gives neither a payload nor a rejection.
    const CStreamCase cases[] = {
        {"filler around a frame", {0xFF, 0xFF, 0x01, 0x02, 0x42, 0x20, 0x04, 0xFF}, {{0x02}}, 0},
        {"bad crc", {0x01, 0x02, 0x42, 0x21, 0x04}, {}, 1},
        {"bad crc, then a good frame",
         {0x01, 0x02, 0x42, 0x21, 0x04, 0x01, 0x05, 0xA5, 0x50, 0x04},
         {{0x05}},
         1},
        {"a frame cut short by the next soh",
         {0x01, 0x02, 0x42, 0x01, 0x05, 0xA5, 0x50, 0x04},
         {{0x05}},
         1},
        // The CRC of nothing is 0, but a frame needs its command code.
        {"crc without a code", {0x01, 0x00, 0x00, 0x04}, {}, 1},
        {"bytes without soh are noise", {0x02, 0x42, 0x20, 0x04}, {}, 0},
        {"escaped eot is data", {0x01, 0x02, 0x10, 0x04}, {}, 0},
        {"two frames back to back",
         {0x01, 0x02, 0x42, 0x20, 0x04, 0x01, 0x05, 0xA5, 0x50, 0x04},
         {{0x02}, {0x05}},
         0},
    };
    for (const auto& c : cases) {
        CTabletFrameReader reader;
        const CFeedResult result = Feed(reader, c.stream);
        EXPECT_EQ(result.frames, c.frames) << c.name;
        EXPECT_EQ(result.rejected, c.rejected) << c.name;
    }
}

TEST(TabletFrameReader, AnEscapeCarriesOverFromOneReportToTheNext) {
    // Payload 0x03 0x04: the 0x04 goes on the wire as DLE 0x04.
    const Bytes wire = Encode({0x03, 0x04});
    // Makes sure the split below really falls between the escape and its byte. If the reader
    // forgot the escape, the 0x04 that opens the second part would end the frame.
    ASSERT_EQ(wire[2], 0x10);
    CTabletFrameReader reader;
    // The stream is split right after the DLE; the reader keeps its state between pushes.
    const CFeedResult first = Feed(reader, Bytes(wire.begin(), wire.begin() + 3));
    const CFeedResult second = Feed(reader, Bytes(wire.begin() + 3, wire.end()));
    EXPECT_TRUE(first.frames.empty());
    ASSERT_EQ(second.frames.size(), 1u);
    EXPECT_EQ(second.frames[0], (Bytes{0x03, 0x04}));
}

TEST(TabletFrameReader, AFrameLongerThanItsBufferIsRejectedAndTheNextOneIsRead) {
    Bytes stream{0x01};
    // The filler needs no escapes, so it overruns the buffer by its plain count. The frame must be
    // rejected once in all, not at the overflow and again at its 0x04.
    stream.insert(stream.end(), kTabletFrameCapacity + 10, 0x55);
    stream.push_back(0x04);
    const Bytes erase{0x01, 0x02, 0x42, 0x20, 0x04};
    stream.insert(stream.end(), erase.begin(), erase.end());
    CTabletFrameReader reader;
    const CFeedResult result = Feed(reader, stream);
    EXPECT_EQ(result.rejected, 1);
    ASSERT_EQ(result.frames.size(), 1u);
    EXPECT_EQ(result.frames[0], Bytes{0x02});
}

}  // namespace
