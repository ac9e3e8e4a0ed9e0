#pragma once
// What the whole-image check promises the rest of the program, tested on one input: the fuzzer
// fuzz_image_check aborts when a promise breaks, and the regression tests under tests/fuzz feed
// the inputs it found through the same calls.
//
// When CheckHexImage passes an image:
// - recordLines counts at least one and at most every line, and only blank lines follow;
// - each of those lines is a record for the program's own reader (MeasureHexRecord), whose bytes
//   sum to zero and whose byte count matches its length;
// - the engine sends every one of them in PROGRAM_FLASH frames;
// - the flash image built from them has a range (GetImageInfo true, length above zero).
// When it fails, the line it names is 0 or one of the image's lines.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzLines.h"
#include "image/HexRecord.h"
#include "image/ImageCheck.h"
#include "tests/mock/ScriptedHidBus.h"
#include "tests/protocol/BootEngineTestPeer.h"

namespace image_check_fuzz {

// The check's own idea of a blank line: spaces, tabs, CR and LF only.
inline bool IsBlankLine(std::string_view line) {
    return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Nullptr when the line is a whole record for the program's reader, else what is wrong.
inline const char* BrokenRecord(const std::string& line) {
    const int count = MeasureHexRecord(line.c_str());
    if (count == kNoRecord) return "a passed line is no record for MeasureHexRecord";
    if (count < static_cast<int>(kRecordOverhead)) return "a passed record is too short";
    std::uint8_t record[kRecordBufferSize];
    DecodeHexRecord(line.c_str(), count, record);
    std::uint8_t sum = 0;
    for (int i = 0; i < count; ++i) sum = static_cast<std::uint8_t>(sum + record[i]);
    if (sum != 0) return "the bytes of a passed record do not sum to zero";
    if (record[kRecordCountOffset] + kRecordOverhead != static_cast<std::size_t>(count)) {
        return "the byte count of a passed record differs from its length";
    }
    return nullptr;
}

// Nullptr when every promise holds for `data` cut into lines, else the broken one.
// The engine must have no worker running; its hex source is replaced.
inline const char* BrokenPromise(const std::uint8_t* data, std::size_t size, CBootEngine& engine) {
    const std::vector<std::string> lines = CutLines(data, size);
    const CImageCheckResult result = CheckHexImage(lines);
    const std::int64_t lineCount = static_cast<std::int64_t>(lines.size());
    if (!result.Ok()) {
        if (result.line < 0 || result.line > lineCount) return "the faulty line is no line";
        if (DescribeImageFault(result.fault) == nullptr) return "a fault without words";
        if (DamagedImageText(result).empty()) return "an empty damaged-image text";
        return nullptr;
    }

    if (result.recordLines <= 0 || result.recordLines > lineCount) {
        return "recordLines outside the image";
    }
    const auto recordLines = static_cast<std::size_t>(result.recordLines);
    for (std::size_t i = recordLines; i < lines.size(); ++i) {
        if (!IsBlankLine(lines[i])) return "a line after recordLines is not blank";
    }
    for (std::size_t i = 0; i < recordLines; ++i) {
        if (const char* broken = BrokenRecord(lines[i])) return broken;
    }

    CBootEngineTestPeer peer{engine};
    peer.SetLines(std::vector<std::string>(lines.begin(), lines.begin() + result.recordLines));
    peer.SetFirstBatch(true);
    std::size_t frames = 0;
    while (engine.QueueCommand(PROGRAM_FLASH, 3, 5000)) {
        peer.SetFirstBatch(false);
        if (++frames > recordLines) return "more frames than lines";  // a frame takes a line
    }
    peer.SetFirstBatch(true);
    if (!engine.AllLinesSent()) return "a passed line was not sent";

    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint16_t crc = 0;
    if (!engine.GetImageInfo(start, length, crc)) return "GetImageInfo refuses a passed image";
    if (length == 0) return "a passed image has an empty flash range";
    return nullptr;
}

}  // namespace image_check_fuzz
