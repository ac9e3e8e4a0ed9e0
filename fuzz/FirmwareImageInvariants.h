#pragma once
// What the firmware image promises the rest of the program, tested on one input: the fuzzer
// fuzz_firmware_image aborts when a promise breaks.
//
// The input is read as the image library's lines (cut after every LF) and as the text of a file.
// For either:
// - a damaged image names a fault in words and a line of the text (or 0), and keeps nothing to
//   send: no records, no range;
// - a whole image's records are its lines up to the end-of-file record, in order, each the bytes
//   of its line's digit pairs (decoded here apart from the reader), summing to zero, with a byte
//   count that matches; only blank lines follow;
// - the engine sends every record of it, whole and in order, in PROGRAM_FLASH frames that fit
//   their buffer and carry a good CRC, and then says all lines were sent;
// - its range and CRC equal a layout made here apart from the program's, and are not empty;
// - every byte it writes to program flash is proven by that CRC (BrokenProof).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzLines.h"
#include "image/FirmwareImage.h"
#include "tests/mock/ScriptedHidBus.h"
#include "tests/protocol/BootEngineTestPeer.h"

namespace firmware_image_fuzz {

inline bool IsBlankLine(std::string_view line) {
    return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

inline int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes of a line ":" + digit pairs (+ one LF); false when it is not such a line.
inline bool DecodeLine(std::string_view line, Bytes& record) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (line.empty() || line.front() != ':' || line.size() % 2 == 0) return false;
    record.clear();
    for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
        const int high = DigitValue(line[i]);
        const int low = DigitValue(line[i + 1]);
        if (high < 0 || low < 0) return false;
        record.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

// The lines of a file's text as the reader takes them: at LF, one CR before it dropped.
inline std::vector<std::string> TextLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string line(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

inline std::uint16_t BitwiseCrc16(const std::vector<std::uint8_t>& bytes) {
    std::uint16_t crc = 0;
    for (std::uint8_t byte : bytes) {
        crc ^= static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// The range of records as the tablet's flash would hold them: byte by byte, later over earlier.
inline CFlashRange ModelRange(const CFirmwareImage& image) {
    std::map<std::uint32_t, std::uint8_t> flash;
    std::uint32_t lowest = 0xFFFFFFFFu;
    std::uint32_t end = 0;
    bool placed = false;
    std::uint32_t base = 0;
    for (std::size_t i = 0; i < image.RecordCount(); ++i) {
        const std::span<const std::uint8_t> r = image.Record(i);
        const std::uint32_t word = r[0] >= 2 ? (std::uint32_t{r[4]} << 8) | r[5] : 0;
        switch (r[3]) {
            case 0x00: {
                const std::uint32_t at = (base + (std::uint32_t{r[1]} << 8) + r[2]) | 0x80000000u;
                if (at < 0x9D000000u || at >= 0x9D500000u || 0x9D500000u - at < r[0]) break;
                placed = true;
                lowest = std::min(lowest, at);
                end = std::max(end, at + r[0]);
                for (std::uint32_t k = 0; k < r[0]; ++k) flash[at + k] = r[4 + k];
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
    CFlashRange range;
    if (!placed) return range;
    range.placed = true;
    range.start = lowest & ~3u;
    range.length = ((end + 3) & ~3u) - range.start;
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t a = range.start; a < range.start + range.length; ++a) {
        const auto it = flash.find(a);
        bytes.push_back(it == flash.end() ? 0xFF : it->second);
    }
    range.crc = BitwiseCrc16(bytes);
    return range;
}

// Nullptr when the tablet can be proven to hold every byte a whole image writes to program
// flash: no data record lies partly in it, none follows a start address record without an
// address record between them, and flash programmed bit by bit (each write ANDs, as flash can
// only clear bits) ends equal to the layout where the later record stands.
inline const char* BrokenProof(const CFirmwareImage& image) {
    std::map<std::uint32_t, std::uint8_t> anded;
    std::map<std::uint32_t, std::uint8_t> later;
    std::uint32_t base = 0;
    bool afterStart = false;
    for (std::size_t i = 0; i < image.RecordCount(); ++i) {
        const std::span<const std::uint8_t> r = image.Record(i);
        const std::uint32_t word = r[0] >= 2 ? (std::uint32_t{r[4]} << 8) | r[5] : 0;
        switch (r[3]) {
            case 0x00: {
                if (afterStart) return "data after a start record";
                const std::uint32_t at = (base + (std::uint32_t{r[1]} << 8) + r[2]) | 0x80000000u;
                std::uint32_t inside = 0;
                for (std::uint32_t k = 0; k < r[0]; ++k) {
                    const std::uint32_t a = at + k;
                    if (a < 0x9D000000u || a >= 0x9D500000u) continue;
                    ++inside;
                    const auto found = anded.find(a);
                    anded[a] = found == anded.end() ? r[4 + k] : found->second & r[4 + k];
                    later[a] = r[4 + k];
                }
                if (inside != 0 && inside != r[0]) return "a data record straddles program flash";
                break;
            }
            case 0x02:
                base = word << 4;
                afterStart = false;
                break;
            case 0x04:
                base = word << 16;
                afterStart = false;
                break;
            case 0x03:
            case 0x05:
                afterStart = true;
                base = 0;
                break;
            default:
                base = 0;
        }
    }
    return anded == later ? nullptr : "a record sets bits an earlier one cleared";
}

// The payload of a composed frame with its escapes undone and its CRC checked and removed;
// empty when the frame is malformed.
inline Bytes FramePayload(const Bytes& frame) {
    if (frame.size() < 2 || frame.front() != SOH || frame.back() != EOT) return {};
    Bytes plain;
    for (std::size_t i = 1; i + 1 < frame.size(); ++i) {
        if (frame[i] == DLE && ++i + 1 == frame.size()) return {};
        plain.push_back(frame[i]);
    }
    if (plain.size() < 3) return {};
    const std::size_t length = plain.size() - 2;
    const std::uint16_t crc = Crc16(plain.data(), static_cast<std::uint32_t>(length));
    if (plain[length] != (crc & 0xFF) || plain[length + 1] != (crc >> 8)) return {};
    plain.resize(length);
    return plain;
}

// Nullptr when the engine sends the image's records whole and in order, else what is wrong.
inline const char* BrokenFrames(const std::shared_ptr<const CFirmwareImage>& image,
                                CBootEngine& engine) {
    CBootEngineTestPeer peer{engine};
    engine.UseImage(image);
    peer.SetFirstBatch(true);
    std::size_t sent = 0;
    while (engine.QueueCommand(PROGRAM_FLASH, 3, 5000)) {
        peer.SetFirstBatch(false);
        if (peer.FrameLen() > kFrameBufferSize) return "a frame overflows its buffer";
        const std::size_t taken = peer.NextRecord();
        if (taken <= sent || taken > image->RecordCount()) return "a frame takes no record";
        const Bytes payload = FramePayload(peer.Frame());
        if (payload.empty() || payload.size() > kMaxPayloadLength) return "a malformed frame";
        Bytes expected{PROGRAM_FLASH};
        for (std::size_t i = sent; i < taken; ++i) {
            const std::span<const std::uint8_t> record = image->Record(i);
            expected.insert(expected.end(), record.begin(), record.end());
        }
        if (payload != expected) return "a frame differs from its records";
        sent = taken;
    }
    peer.SetFirstBatch(true);
    if (image->Whole() != engine.AllLinesSent()) return "all lines sent of a damaged image";
    if (image->Whole() && sent != image->RecordCount()) return "a record was not sent";
    if (!image->Whole() && sent != 0) return "a damaged image was sent";
    return nullptr;
}

// Nullptr when every promise holds for the image read from `lines`, else the broken one.
inline const char* BrokenImage(const std::vector<std::string>& lines,
                               const std::shared_ptr<const CFirmwareImage>& image,
                               CBootEngine& engine) {
    const CImageCheckResult& verdict = image->Verdict();
    const auto lineCount = static_cast<std::int64_t>(lines.size());
    if (!image->Whole()) {
        if (verdict.line < 0 || verdict.line > lineCount) return "the faulty line is no line";
        if (DescribeImageFault(verdict.fault) == nullptr) return "a fault without words";
        if (image->RecordCount() != 0 || image->Range().placed || image->Range().length != 0) {
            return "a damaged image keeps something to send";
        }
        return BrokenFrames(image, engine);
    }
    if (verdict.recordLines <= 0 || verdict.recordLines > lineCount) {
        return "recordLines outside the image";
    }
    const auto records = static_cast<std::size_t>(verdict.recordLines);
    if (image->RecordCount() != records) return "records differ from the lines to send";
    for (std::size_t i = records; i < lines.size(); ++i) {
        if (!IsBlankLine(lines[i])) return "a line after the records is not blank";
    }
    Bytes decoded;
    for (std::size_t i = 0; i < records; ++i) {
        if (!DecodeLine(lines[i], decoded)) return "a record's line is no record";
        const std::span<const std::uint8_t> record = image->Record(i);
        if (Bytes(record.begin(), record.end()) != decoded) return "a record differs from its line";
        if (image->RecordLine(i) != static_cast<std::int32_t>(i + 1)) return "a record's line";
        std::uint8_t sum = 0;
        for (std::uint8_t b : decoded) sum = static_cast<std::uint8_t>(sum + b);
        if (sum != 0) return "the bytes of a record do not sum to zero";
        if (decoded.size() != decoded[0] + 5u) return "a record's byte count differs";
    }
    if (const char* unproven = BrokenProof(*image)) return unproven;
    const CFlashRange model = ModelRange(*image);
    const CFlashRange& range = image->Range();
    if (!range.placed || range.length == 0) return "a whole image has an empty range";
    if (range.start != model.start || range.length != model.length || range.crc != model.crc) {
        return "the range or CRC differs from the model";
    }
    return BrokenFrames(image, engine);
}

// Nullptr when every promise holds for `data`, read as lines and as a file's text.
inline const char* BrokenPromise(const std::uint8_t* data, std::size_t size, CBootEngine& engine) {
    const std::vector<std::string> lines = CutLines(data, size);
    const auto fromLines = std::make_shared<const CFirmwareImage>(
        CFirmwareImage::FromLines(HexLineList(lines.begin(), lines.end())));
    if (const char* broken = BrokenImage(lines, fromLines, engine)) return broken;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto fromText = std::make_shared<const CFirmwareImage>(CFirmwareImage::FromText(text));
    return BrokenImage(TextLines(text), fromText, engine);
}

}  // namespace firmware_image_fuzz
