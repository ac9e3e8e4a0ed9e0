#pragma once
// The whole-image verdict: every line of a firmware image is read and judged (CFirmwareImage)
// before anything is sent to the tablet. A tablet that was erased for an image that turns out to be
// damaged halfway is left without firmware; one checked image is programmed whole or not at all.
//
// A good image is a run of Intel HEX records, each line ":" and hex digit pairs (either case):
// byte count, address, a known record type (00 to 05) with the data length it requires, data,
// and a checksum that brings the sum of all bytes to zero; then an end-of-file record, after
// which only blank lines may stand; and at least one data record lands in the flash image.
//
// A good image can also be proven: the CRC that READ_CRC asks for covers every byte the tablet
// writes into program flash. So a data record lies wholly inside program flash or wholly outside
// it (boot flash configuration words, written but not covered by the CRC); a data record never
// follows a start address record (03, 05) without an address record (02, 04) between them, since
// boot loaders differ on whether a start record clears the address base; and no record sets a
// bit that an earlier record of the same address cleared, which flash cannot do between erases.

#include <cstdint>
#include <string>

enum class EImageFault : std::uint8_t {
    None,
    NoLines,        // the image has no line at all
    BlankLine,      // a blank line before the end-of-file record
    NoColon,        // a line does not start with ":"
    NotHexDigits,   // a character that is no hex digit, or an odd digit left over
    TooShort,       // fewer bytes than count, address, type and checksum
    LineTooLong,    // more characters than the longest record's line
    CountMismatch,  // the byte count differs from the data the line holds
    BadChecksum,    // the bytes of the record do not sum to zero
    UnknownType,    // a record type above 05
    BadTypeLength,  // an end-of-file, address or start record with the wrong data length
    DataAfterEnd,   // a line other than a blank one after the end-of-file record
    NoEndOfFile,    // no end-of-file record: the image is cut short
    NoFlashData,    // no data record lands in the flash image: nothing to verify
    StraddlesFlash,       // a data record lies partly inside program flash, partly outside
    DataAfterStartRecord, // a data record after a start address record, no address record between
    SetsClearedBits,      // a record sets a flash bit that an earlier record cleared
};

struct CImageCheckResult {
    EImageFault fault = EImageFault::None;
    // 1-based number of the line at fault; 0 for a fault of the whole image.
    std::int32_t line = 0;
    // The other line a fault of two lines names: the start address record that a data record
    // follows, or the earlier record whose cleared bits a later one would set. 0 for none.
    std::int32_t otherLine = 0;
    // Lines to send: every line up to and including the end-of-file record. The blank lines
    // after it are not sent.
    std::int32_t recordLines = 0;

    bool Ok() const { return fault == EImageFault::None; }
};

// What the fault means, in words for the user: "checksum wrong", "no end-of-file record", ...
const char* DescribeImageFault(EImageFault fault);

// The status text of a damaged image: names the image file (when `name` is given), the line
// (when there is one) and the fault, and that nothing was sent to the tablet.
std::string DamagedImageText(const CImageCheckResult& result, const std::string& name = {});
