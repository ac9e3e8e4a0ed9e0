// How PROGRAM_FLASH records land in the tablet's flash, and the CRC the tablet reports.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "TabletLink.h"
#include "base/Crc16.h"
#include "device/virtual/TabletFlash.h"
#include "device/virtual/TabletRecordWriter.h"

namespace {

const Bytes kData{0x11, 0x22, 0x33, 0x44};

Bytes Join(const std::vector<Bytes>& records) {
    Bytes out;
    for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
    return out;
}

// Inside this namespace it hides the function of the same name in TabletLink.h, so the calls below
// are not ambiguous. The upper half goes high byte first: 0x1D00 becomes 1D 00.
Bytes Linear(std::uint16_t upper) {
    return Record(0, kRecordExtendedLinear,
                  {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
}

struct CPlacementCase {
    const char* name;
    std::vector<Bytes> records;
    std::uint32_t address;  // where kData must stand, or 0: nowhere in flash
    std::uint32_t written;
};

TEST(TabletRecordWriter, PlacesDataWhereTheRecordsSay) {
    // A data address is the current base plus the record's own 16 bits: upper half 0x1D00 and
    // 0x0010 give 0x1D000010. Bit 31 makes no difference, so 0x9D00 lands in the same place. Flash
    // ends just below 0x1D500000, which the four bytes at 0x1D4FFFFC fill to the last one. A
    // segment value of 0x1000 is shifted left by four, giving 0x10000, so its data falls outside
    // flash. In the cases that forget the base, the data would have landed in flash had the base
    // been kept.
    const CPlacementCase cases[] = {
        {"linear 1D00", {Linear(0x1D00), Record(0x0010, kRecordData, kData)}, 0x1D000010, 4},
        {"linear 9D00, bit 31 set",
         {Linear(0x9D00), Record(0x0010, kRecordData, kData)},
         0x1D000010,
         4},
        {"top of flash", {Linear(0x1D4F), Record(0xFFFC, kRecordData, kData)}, 0x1D4FFFFC, 4},
        {"start address record forgets the base, as the program reads it",
         {Linear(0x1D00), Record(0, kRecordStartLinear, {0x9D, 0, 0x10, 0}),
          Record(0x0020, kRecordData, kData)},
         0,
         0},
        {"start segment record forgets the base too",
         {Linear(0x1D00), Record(0, kRecordStartSegment, {0, 0, 0x10, 0}),
          Record(0x0020, kRecordData, kData)},
         0,
         0},
        {"an address record after a start record places data again",
         {Record(0, kRecordStartLinear, {0x9D, 0, 0x10, 0}), Linear(0x1D00),
          Record(0x0020, kRecordData, kData)},
         0x1D000020,
         4},
        {"boot flash is left alone", {Linear(0x1FC0), Record(0, kRecordData, kData)}, 0, 0},
        {"data before any address record", {Record(0x0010, kRecordData, kData)}, 0, 0},
        {"end of file forgets the base",
         {Linear(0x1D00), Record(0, kRecordEndOfFile, {}), Record(0x0010, kRecordData, kData)},
         0,
         0},
        {"segment record replaces the linear base",
         {Linear(0x1D00), Record(0, kRecordExtendedSegment, {0x10, 0x00}),
          Record(0x0010, kRecordData, kData)},
         0,
         0},
    };
    for (const auto& c : cases) {
        // The writer keeps its address base between calls, so a shared one would let a case pass
        // or fail by what ran before it.
        CTabletFlash flash;
        CTabletRecordWriter writer;
        const Bytes records = Join(c.records);
        // Check judges the form of the records, not where they point: the cases that place nothing
        // pass it too.
        ASSERT_TRUE(
            CTabletRecordWriter::Check(records.data(), static_cast<std::uint16_t>(records.size())))
            << c.name;
        EXPECT_EQ(writer.Apply(records.data(), static_cast<std::uint16_t>(records.size()), flash),
                  c.written)
            << c.name;
        // For these cases the returned count of 0 is the evidence that no byte was stored.
        if (c.address == 0) continue;
        for (std::uint32_t i = 0; i < kData.size(); ++i) {
            EXPECT_EQ(flash.Read(c.address + i), kData[i]) << c.name;
            // The same cell is read again with the segment bit set, as both addresses name one
            // byte of flash.
            EXPECT_EQ(flash.Read((c.address | kTabletSegmentBit) + i), kData[i]) << c.name;
        }
    }
}

TEST(TabletRecordWriter, DataRunningPastTheEndOfFlashIsCut) {
    CTabletFlash flash;
    CTabletRecordWriter writer;
    // The record starts two bytes before the end: 0x11 and 0x22 fit at 0x1D4FFFFE and 0x1D4FFFFF,
    // while 0x33 and 0x44 are dropped and not counted. Reading at 0x1D500000 gives the erased
    // value because that address is outside flash.
    const Bytes records = Join({Linear(0x1D4F), Record(0xFFFE, kRecordData, kData)});
    EXPECT_EQ(writer.Apply(records.data(), static_cast<std::uint16_t>(records.size()), flash), 2u);
    EXPECT_EQ(flash.Read(0x1D4FFFFE), 0x11);
    EXPECT_EQ(flash.Read(0x1D4FFFFF), 0x22);
    EXPECT_EQ(flash.Read(0x1D500000), kErasedByte);
}

TEST(TabletRecordWriter, AddressBasesCarryOverFromFrameToFrame) {
    CTabletFlash flash;
    CTabletRecordWriter writer;
    const Bytes first = Linear(0x1D01);
    const Bytes second = Record(0x0000, kRecordData, kData);
    // This frame holds an address record and no data. The second frame has no address record of
    // its own, so its data can reach 0x1D010000 only through the base the writer kept.
    writer.Apply(first.data(), static_cast<std::uint16_t>(first.size()), flash);
    EXPECT_EQ(writer.Apply(second.data(), static_cast<std::uint16_t>(second.size()), flash), 4u);
    EXPECT_EQ(flash.Read(0x1D010000), 0x11);
}

TEST(TabletRecordWriter, ChecksEveryRecordOfAFrame) {
    Bytes badSum = Record(0, kRecordData, kData);
    // Flipping one bit of the checksum leaves count, address and data intact, so the sum is the
    // one thing wrong.
    badSum.back() ^= 0x01;
    // Record computes a correct checksum for the single byte, so the refusal has to come from the
    // data length: an extended linear record needs two bytes.
    Bytes shortAddress = Record(0, kRecordExtendedLinear, {0x1D});
    const Bytes good = Record(0, kRecordData, kData);
    Bytes cut = good;
    // Takes off the checksum byte, so the count promises one byte more than the frame holds.
    cut.pop_back();
    const struct {
        const char* name;
        Bytes records;
        bool ok;
    } cases[] = {
        {"good records", Join({Linear(0x1D00), good}), true},
        {"no records", {}, true},
        {"bad checksum after a good record", Join({good, badSum}), false},
        {"record cut short", cut, false},
        {"fewer bytes than a header", {0x00, 0x00}, false},
        {"address record with one byte", shortAddress, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CTabletRecordWriter::Check(c.records.data(),
                                             static_cast<std::uint16_t>(c.records.size())),
                  c.ok)
            << c.name;
    }
}

TEST(TabletFlash, CrcReadsErasedBytesOutsideFlash) {
    CTabletFlash flash;
    const Bytes data{0x10, 0x20, 0x30};
    for (std::uint32_t i = 0; i < data.size(); ++i)
        ASSERT_TRUE(flash.Write(0x1D000000 + i, data[i]));
    // Two bytes before flash, the three written, one erased byte after.
    const Bytes expected{0xFF, 0xFF, 0x10, 0x20, 0x30, 0xFF};
    const std::uint16_t want = Crc16(expected.data(), static_cast<std::uint32_t>(expected.size()));
    // The range starts at 0x1CFFFFFE, two bytes below flash, and its sixth byte is 0x1D000003,
    // which was not written. The second call covers the same range with bit 31 set and must give
    // the same CRC.
    EXPECT_EQ(flash.Crc(0x1CFFFFFE, 6), want);
    EXPECT_EQ(flash.Crc(0x9CFFFFFE, 6), want);
    // The whole flash once erased: 5 MiB of 0xFF.
    flash.Erase();
    // Held on the heap, as 5 MiB is more than a usual thread stack can take.
    const std::unique_ptr<std::uint8_t[]> erased(new std::uint8_t[kTabletFlashSize]);
    std::fill(erased.get(), erased.get() + kTabletFlashSize, kErasedByte);
    EXPECT_EQ(flash.Crc(0x9D000000, kTabletFlashSize), Crc16(erased.get(), kTabletFlashSize));
}

TEST(TabletFlash, ASpoiledWriteFlipsOneBitOfOneByte) {
    CTabletFlash flash;
    // The spoiling applies to one write: the first 0x40 is stored as 0x41, with the lowest bit
    // flipped, and the second is stored as given. The spoiled write still returns true, so a
    // caller learns of it by reading back or by the CRC.
    flash.SpoilNextWrite();
    ASSERT_TRUE(flash.Write(0x1D000000, 0x40));
    ASSERT_TRUE(flash.Write(0x1D000001, 0x40));
    EXPECT_EQ(flash.Read(0x1D000000), 0x41);
    EXPECT_EQ(flash.Read(0x1D000001), 0x40);
}

// Flash is programmed, not overwritten: a write clears bits only (old AND new), an erase sets
// them. Records that write one address twice leave what both cleared, so an image whose later
// record sets bits again cannot end up in flash as the image says, and its CRC tells.
TEST(TabletRecordWriter, OverlappingRecordsProgramAsFlashDoes) {
    const struct {
        const char* name;
        std::uint8_t first;
        std::uint8_t second;
        std::uint8_t holds;
    } cases[] = {
        {"0x00 then 0xFF: the second sets nothing", 0x00, 0xFF, 0x00},
        {"0xFF then 0x00: the second clears all", 0xFF, 0x00, 0x00},
        {"0x0F then 0xF0: each clears its half", 0x0F, 0xF0, 0x00},
        {"0x3C then 0x3C: the same again", 0x3C, 0x3C, 0x3C},
    };
    for (const auto& c : cases) {
        CTabletFlash flash;
        CTabletRecordWriter writer;
        // Both records name address 0x1D000040, so the second is programmed over the first: 0x0F
        // then 0xF0 leaves 0x0F AND 0xF0, which is 0x00.
        const Bytes records = Join({Linear(0x1D00), Record(0x0040, kRecordData, {c.first}),
                                    Record(0x0040, kRecordData, {c.second})});
        // The count is of bytes written into flash, not of bytes changed: it is 2 even where the
        // second record alters no bit.
        EXPECT_EQ(writer.Apply(records.data(), static_cast<std::uint16_t>(records.size()), flash),
                  2u)
            << c.name;
        EXPECT_EQ(flash.Read(0x1D000040), c.holds) << c.name;
        // The CRC is of what the flash holds, not of the last record.
        const std::uint8_t expected[] = {c.holds};
        EXPECT_EQ(flash.Crc(0x1D000040, 1), Crc16(expected, 1)) << c.name;
        flash.Erase();
        EXPECT_EQ(flash.Read(0x1D000040), kErasedByte) << c.name;
        // Sets its own base again, so it does not lean on what the writer remembers. After 0x00
        // the value 0xA5 could not be stored without the erase, since it needs four bits set.
        const Bytes again = Join({Linear(0x1D00), Record(0x0040, kRecordData, {0xA5})});
        EXPECT_EQ(writer.Apply(again.data(), static_cast<std::uint16_t>(again.size()), flash), 1u)
            << c.name;
        EXPECT_EQ(flash.Read(0x1D000040), 0xA5) << "after an erase every bit can be set again";
    }
}

}  // namespace
