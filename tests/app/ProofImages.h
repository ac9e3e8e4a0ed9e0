#pragma once
// Intel HEX images at the edge of what the CRC can prove, for the end-to-end tests and the soak:
// images the program must refuse before anything is sent (their bytes could not all be proven),
// and one image of every kind of record it accepts.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/image/HexLines.h"

namespace proof_images {

using Lines = std::vector<std::string>;

inline std::string StartRecordLine(std::uint8_t type) {
    return Line(Record(type, 0, {0x9D, 0x00, 0x10, 0x00}));
}

inline const std::string kProgramFlash = LinearLine(0x1D00);
inline const std::string kData = DataLine(0x0000, Counting(16));
inline const std::string kEnd = EndOfFileLine();

struct CUnprovenImage {
    const char* name;
    Lines lines;
    const char* says;  // what the program says of the image, after "<path> is damaged: "
};

inline const std::vector<CUnprovenImage>& UnprovenImages() {
    static const std::vector<CUnprovenImage> images = {
        {"StraddlesTheEndOfProgramFlash",
         {kProgramFlash, kData, LinearLine(0x9D4F), DataLine(0xFFF8, Counting(16)), kEnd},
         "line 4: data record partly inside program flash"},
        {"StraddlesTheStartOfProgramFlash",
         {LinearLine(0x9CFF), DataLine(0xFFF8, Counting(16)), kProgramFlash, kData, kEnd},
         "line 2: data record partly inside program flash"},
        {"DataAfterAStartSegmentRecord",
         {kProgramFlash, kData, StartRecordLine(0x03), DataLine(0x10, Counting(4)), kEnd},
         "line 4: data record after a start address record"},
        {"DataAfterAStartLinearRecord",
         {kProgramFlash, kData, StartRecordLine(0x05), DataLine(0x10, Counting(4)), kEnd},
         "line 4: data record after a start address record"},
        {"ARewriteThatSetsClearedBits",
         {kProgramFlash, DataLine(0, Bytes(16, 0x00)), DataLine(0, Bytes(16, 0xFF)), kEnd},
         "line 3: the record sets flash bits that an earlier record of the same address cleared"},
    };
    return images;
}

// Every kind of record the program accepts: data in program flash given with and without bit 31,
// data right below it and in boot flash (written by a real boot loader, left out of the CRC),
// records placed through a segment base, start address records followed by an address record,
// rewrites that only clear bits, and the last bytes of program flash.
inline const Lines& EveryAcceptedRecord() {
    static const Lines lines = {
        SegmentLine(0x1000),
        DataLine(0x0000, Counting(8, 0x40)),
        kProgramFlash,
        kData,
        DataLine(0x0100, Counting(255, 7)),
        StartRecordLine(0x05),
        LinearLine(0x9D00),
        DataLine(0x0008, Bytes(8, 0x00)),
        DataLine(0x0200, Bytes(16, 0xF0)),
        DataLine(0x0204, Bytes(8, 0x30)),
        StartRecordLine(0x03),
        LinearLine(0x1CFF),
        DataLine(0xFFF0, Counting(16, 0x80)),
        LinearLine(0x1D4F),
        DataLine(0xFFF0, Counting(16, 0xA0)),
        LinearLine(0x1FC0),
        DataLine(0x2FF0, Bytes(16, 0x55)),
        kEnd,
    };
    return lines;
}

// Writes `lines` to `path`; false when it cannot.
inline bool WriteImageFile(const std::string& path, const Lines& lines) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = true;
    for (const std::string& line : lines) {
        ok = ok && std::fwrite(line.data(), 1, line.size(), file) == line.size();
    }
    return std::fclose(file) == 0 && ok;
}

}  // namespace proof_images
