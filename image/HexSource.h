#pragma once
// CHexSource: the program's side of a firmware image. Loads the image's Intel HEX lines from
// Tolvane, hands them out one record at a time (NextRecord), and builds the flash image whose
// start, length and CRC go into READ_CRC (GetImageInfo).
//
// Every buffer belongs to the object: the line buffer NextRecord converts from and the flash
// image GetImageInfo builds, so that several sources (one per tablet) never share one. Only the
// lines, which no source changes, may be shared.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/ImageCheck.h"
#include "imagelib/HexLineList.h"

constexpr std::size_t kLineBufferSize = 1000;  // m_lineBuffer: a line of at most 999 chars
// The longest record, in bytes: 255 data bytes and count, address (2), type and checksum.
constexpr std::size_t kRecordBufferSize = 260;
constexpr std::uint32_t kFlashImageBase = 0x9D000000u;
constexpr std::uint32_t kFlashImageSize = 0x500000u;  // 5 MiB: 0x9D000000 to 0x9D4FFFFF
constexpr std::uint32_t kBootFlashAddress = 0x9FC00000u;

class CHexSource {
public:
    CHexSource() = default;

    // Loads the image of a tablet identity through Kro_SetTabletType and Kro_GetAsciiData.
    bool LoadProductImage(std::int32_t vendorId, std::int32_t productId,
                          std::int32_t interfaceNumber);
    // Takes the lines of an image from elsewhere (a file of the user's) instead of Tolvane.
    // False when there are none.
    bool UseImageLines(const HexLineList& lines);
    // The same without a copy: several sources (tablets updated at once) read the one list.
    bool UseImageLines(std::shared_ptr<const HexLineList> lines);
    // Puts the cursor on the first line and starts counting the lines read from 0 again.
    void Rewind();
    // Writes the record of the line at the cursor to destination (room for kRecordBufferSize
    // bytes), moves on and counts the line; 0 when no line is left or the line is no record.
    std::uint16_t NextRecord(std::uint8_t* destination);
    // What the next NextRecord would return, without any effect (no cursor move, no trace).
    std::uint16_t PeekRecordLength() const;
    // Builds the flash image from all lines; start address, length and Crc16 of its range.
    // True only when every line was a record and some data landed in the flash image: a walk
    // that stopped early gives a range that covers part of the image only.
    bool GetImageInfo(std::uint32_t& start, std::uint32_t& length, std::uint16_t& crc);
    // Checks every loaded line (ImageCheck.h). On success the blank lines after the
    // end-of-file record are dropped, so that every line left is sent.
    [[nodiscard]] CImageCheckResult CheckImage();
    // Every line has been handed out by NextRecord since the cursor was last put on the first.
    [[nodiscard]] bool AllLinesRead() const { return m_cursor == m_lines->size(); }

    [[nodiscard]] bool HasLines() const { return !m_lines->empty(); }
    [[nodiscard]] const HexLineList& Lines() const { return *m_lines; }
    // The lines, to be read by other sources too (UseImageLines); never null.
    [[nodiscard]] std::shared_ptr<const HexLineList> SharedLines() const { return m_lines; }
    // The lines loaded (the progress total while programming).
    [[nodiscard]] std::int32_t LineCount() const { return m_lineCount; }
    // The lines NextRecord has handed out since the last load or rewind (the progress done).
    [[nodiscard]] std::int32_t LinesRead() const { return m_linesRead; }
    // Index of the line NextRecord reads next.
    [[nodiscard]] std::size_t Cursor() const { return m_cursor; }
    // The line NextRecord converted last, with its NUL.
    [[nodiscard]] const char* LineBuffer() const { return m_lineBuffer; }
    // The range of the flash image as the last GetImageInfo built it (FlashImage.h): its bytes
    // from address FlashImageStart() on; empty before the first, or when no data landed.
    [[nodiscard]] const std::vector<std::uint8_t>& FlashImage() const { return m_flashImage; }
    [[nodiscard]] std::uint32_t FlashImageStart() const { return m_flashImageStart; }

private:
    std::int32_t m_lineCount = 0;
    std::int32_t m_linesRead = 0;
    // Never changed in place once set: other sources may read the same list.
    std::shared_ptr<const HexLineList> m_lines = std::make_shared<const HexLineList>();
    std::size_t m_cursor = 0;  // index into m_lines of the line NextRecord reads next
    char m_lineBuffer[kLineBufferSize] = {};
    // The image's range of the flash, built by GetImageInfo: as large as the firmware.
    std::vector<std::uint8_t> m_flashImage;
    std::uint32_t m_flashImageStart = kFlashImageBase;
};
