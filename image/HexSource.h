#pragma once
// CHexSource: the program's side of a firmware image. Loads the image's Intel HEX lines from
// Tolvane, hands them out one record at a time (NextRecord), and builds the flash image whose
// start, length and CRC go into READ_CRC (GetImageInfo).
//
// The command engine uses m_lines, m_cursor, m_linesRead and m_lineCount directly.

#include <cstddef>
#include <cstdint>

#include "image/ImageCheck.h"
#include "imagelib/HexLineList.h"

constexpr std::size_t kLineBufferSize = 1000;  // g_lineBuffer: a line of at most 999 chars
// The longest record, in bytes: 255 data bytes and count, address (2), type and checksum.
constexpr std::size_t kRecordBufferSize = 260;
constexpr std::uint32_t kFlashImageBase = 0x9D000000u;
constexpr std::uint32_t kFlashImageSize = 0x500000u;  // 5 MiB: 0x9D000000 to 0x9D4FFFFF
constexpr std::uint32_t kBootFlashAddress = 0x9FC00000u;

extern char g_lineBuffer[kLineBufferSize];

class CHexSource {
public:
    CHexSource() = default;

    // Loads the image of a tablet identity through Kro_SetTabletType and Kro_GetAsciiData.
    bool LoadProductImage(std::int32_t vendorId, std::int32_t productId,
                          std::int32_t interfaceNumber);
    // Takes the lines of an image from elsewhere (a file of the user's) instead of Tolvane.
    // False when there are none.
    bool UseImageLines(const HexLineList& lines);
    // Writes the record of the line at m_cursor to destination (room for kRecordBufferSize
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
    [[nodiscard]] bool AllLinesRead() const { return m_cursor == m_lines.size(); }

    std::int32_t m_lineCount = 0;
    std::int32_t m_linesRead = 0;
    HexLineList m_lines;
    std::size_t m_cursor = 0;  // index into m_lines of the line NextRecord reads next
};
