// An image of every kind of record goes out whole: each record in the order of its line,
// however long, in whatever case, and READ_CRC carries the range and CRC of the whole image as
// a model written here, apart from the program's, computes them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "EngineTestFixture.h"
#include "HexLines.h"

namespace {

Bytes EchoCode(const Bytes& wire) {
    return WireFrame({Unescape(wire).at(0)});
}

class WholeImageTest : public EngineTest {
protected:
    // Programs `lines` against a device that answers every frame, as the worker does it, until
    // PROGRAM_FLASH is reported; that one notice is left in `window`.
    void ProgramLines(const std::vector<std::string>& lines) {
        platform.SetResponder(EchoCode);
        Connect();
        peer.SetLines(lines);
        ASSERT_TRUE(engine.QueueCommand(PROGRAM_FLASH, 3, 5000));
        for (int pass = 0; pass < 1000 && window.Boot().empty(); ++pass) Pass();
        ASSERT_EQ(window.Boot().size(), 1u);
        EXPECT_EQ(window.Boot()[0].kind, BootNoticeKind::Reply);
        EXPECT_EQ(window.Boot()[0].code, PROGRAM_FLASH);
    }
};

Bytes Record(std::uint8_t type, std::uint16_t address, const Bytes& data) {
    Bytes record;
    record.reserve(data.size() + 5);
    record.push_back(static_cast<std::uint8_t>(data.size()));
    record.push_back(static_cast<std::uint8_t>(address >> 8));
    record.push_back(static_cast<std::uint8_t>(address));
    record.push_back(type);
    for (std::uint8_t b : data) record.push_back(b);
    std::uint8_t sum = 0;
    for (std::uint8_t b : record) sum = static_cast<std::uint8_t>(sum + b);
    record.push_back(static_cast<std::uint8_t>(0x100 - sum));
    return record;
}

Bytes Pattern(std::size_t count, std::uint8_t seed) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
    return bytes;
}

std::string Lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// `over` with only the bits that `under` (from its byte `at` on) has set: a rewrite that flash can
// make without an erase.
Bytes ClearingOnly(const Bytes& under, std::size_t at, Bytes over) {
    for (std::size_t i = 0; i < over.size(); ++i) over[i] &= under[at + i];
    return over;
}

// The records of an image with every kind of record the program meets.
std::vector<Bytes> MixedRecords() {
    return {
        Record(0x04, 0, {0x1D, 0x00}),              // program flash, without bit 31
        Record(0x00, 0x0100, Pattern(255, 1)),      // the longest record
        Record(0x00, 0x0000, Pattern(16, 2)),       // below the one before it
        Record(0x00, 0x0180,                        // over part of the long record: it stands
               ClearingOnly(Pattern(255, 1), 0x80, Pattern(32, 3))),
        Record(0x02, 0, {0x10, 0x00}),              // segment address: lands outside the flash
        Record(0x00, 0x0000, Pattern(8, 4)),        //   image, is sent and left out of the CRC
        Record(0x05, 0, {0x9D, 0x00, 0x10, 0x00}),  // start address: clears the bases
        Record(0x04, 0, {0x9D, 0x00}),              // program flash, with bit 31
        Record(0x00, 0x2001, Pattern(17, 5)),       // odd start and length: the range is rounded
        Record(0x04, 0, {0x1F, 0xC0}),              // boot flash: sent, left out of the CRC
        Record(0x00, 0x0000, Pattern(16, 6)),
        Record(0x03, 0, {0, 0, 0, 0}),
        Record(0x01, 0, {}),
    };
}

// Flash bytes as the records leave them, written apart from the program's own image code.
struct CFlashModel {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint16_t crc = 0;
};

std::uint16_t BitwiseCrc16(const std::vector<std::uint8_t>& bytes) {
    std::uint16_t crc = 0;
    for (std::uint8_t byte : bytes) {
        crc ^= static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

CFlashModel ModelOf(const std::vector<Bytes>& records) {
    std::map<std::uint32_t, std::uint8_t> flash;
    std::uint32_t base = 0;
    for (const Bytes& r : records) {
        const std::uint32_t word = (std::uint32_t{r[4]} << 8) | (r.size() > 5 ? r[5] : 0);
        switch (r[3]) {
            case 0x00: {
                const std::uint32_t at = (base + (std::uint32_t{r[1]} << 8) + r[2]) | 0x80000000u;
                if (at < 0x9D000000u || at + r[0] > 0x9D500000u) break;
                for (std::uint32_t i = 0; i < r[0]; ++i) flash[at + i] = r[4 + i];
                break;
            }
            case 0x02:
                base = word << 4;
                break;
            case 0x04:
                base = word << 16;
                break;
            default:
                base = 0;
        }
    }
    CFlashModel model;
    model.start = flash.begin()->first & ~3u;
    const std::uint32_t end = (flash.rbegin()->first + 1 + 3) & ~3u;
    model.length = end - model.start;
    std::vector<std::uint8_t> range;
    for (std::uint32_t a = model.start; a < end; ++a) {
        const auto it = flash.find(a);
        range.push_back(it == flash.end() ? 0xFF : it->second);
    }
    model.crc = BitwiseCrc16(range);
    return model;
}

std::uint32_t Le32(const Bytes& p, std::size_t at) {
    return p[at] | (p[at + 1] << 8) | (p[at + 2] << 16) | (std::uint32_t{p[at + 3]} << 24);
}

TEST_F(WholeImageTest, EveryRecordGoesOutInOrderAndReadCrcCoversTheWholeImage) {
    const std::vector<Bytes> records = MixedRecords();
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string line = LineOf(records[i]);
        lines.push_back(i % 2 == 0 ? Lowered(line) : line);
    }
    ProgramLines(lines);
    EXPECT_TRUE(engine.AllLinesSent());
    ASSERT_TRUE(engine.QueueCommand(READ_CRC, 3, 5000));
    Pass();

    std::vector<Bytes> sent;
    Bytes readCrc;
    for (const Bytes& wire : platform.Frames()) {
        Bytes payload = Unescape(wire);
        ASSERT_GE(payload.size(), 3u);
        payload.erase(payload.end() - 2, payload.end());  // the frame's CRC
        if (payload[0] == READ_CRC) readCrc = payload;
        if (payload[0] != PROGRAM_FLASH) continue;
        const std::vector<Bytes> inFrame = SplitRecords(Bytes(payload.begin() + 1, payload.end()));
        ASSERT_FALSE(inFrame.empty());
        sent.insert(sent.end(), inFrame.begin(), inFrame.end());
    }
    EXPECT_EQ(sent, records);

    const CFlashModel model = ModelOf(records);
    ASSERT_EQ(readCrc.size(), 11u);
    EXPECT_EQ(Le32(readCrc, 1), model.start);
    EXPECT_EQ(Le32(readCrc, 5), model.length);
    EXPECT_EQ(readCrc[9] | (readCrc[10] << 8), model.crc);
    EXPECT_EQ(model.start, 0x9D000000u);
    EXPECT_EQ(model.length, 0x2014u);
}

// A line that is no record halfway through: the image is not whole, so none of it is sent (not
// even the records before that line), it is never reported as the whole image, and READ_CRC is
// not composed from the part before it.
TEST_F(WholeImageTest, ALineThatIsNoRecordIsNeverTakenForTheEnd) {
    std::vector<std::string> lines;
    for (const Bytes& r : MixedRecords()) lines.push_back(LineOf(r));
    lines[5] = "not a record\n";
    platform.SetResponder(EchoCode);
    Connect();
    peer.SetLines(lines);
    EXPECT_FALSE(engine.QueueCommand(PROGRAM_FLASH, 3, 5000));
    Pass();
    for (const Bytes& wire : platform.Frames()) EXPECT_NE(Unescape(wire).at(0), PROGRAM_FLASH);
    EXPECT_FALSE(engine.AllLinesSent());
    EXPECT_FALSE(engine.QueueCommand(READ_CRC, 3, 5000));
    std::uint32_t start = 0, length = 0;
    std::uint16_t crc = 0;
    EXPECT_FALSE(engine.GetImageInfo(start, length, crc));
}

}  // namespace
