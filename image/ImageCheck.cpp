#include "image/ImageCheck.h"

#include <cstdio>
#include <string_view>

#include "image/HexAddress.h"
#include "image/HexRecord.h"

namespace {

// Data length each record type other than data requires: end of file none, extended segment
// and extended linear address two bytes, start segment and start linear address four.
constexpr int kTypeDataLength[] = {-1, 0, 2, 4, 2, 4};
constexpr std::uint8_t kLastKnownType = 0x05;

bool IsBlank(std::string_view text) {
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    }
    return true;
}

// The text of a line without the one LF it ends in.
std::string_view Body(const std::string& line) {
    std::string_view body = line;
    if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    return body;
}

// Turns the digit pairs after the colon into `record`; the fault, or None.
EImageFault DecodeLine(std::string_view body, std::uint8_t* record, std::uint32_t& size) {
    if (body.empty() || body.front() != ':') return EImageFault::NoColon;
    const std::string_view digits = body.substr(1);
    for (char c : digits) {
        if (HexDigitValue(c) < 0) return EImageFault::NotHexDigits;
    }
    if (digits.size() % 2 != 0) return EImageFault::NotHexDigits;
    if (digits.size() / 2 > kRecordBufferSize) return EImageFault::LineTooLong;
    size = static_cast<std::uint32_t>(digits.size() / 2);
    for (std::uint32_t i = 0; i < size; ++i) {
        record[i] = static_cast<std::uint8_t>((HexDigitValue(digits[2 * i]) << 4) |
                                              HexDigitValue(digits[2 * i + 1]));
    }
    return EImageFault::None;
}

// Judges a decoded record on its own: length, count, checksum, type.
EImageFault JudgeRecord(const std::uint8_t* record, std::uint32_t size) {
    if (size < kRecordOverhead) return EImageFault::TooShort;
    const std::uint32_t dataLength = record[kRecordCountOffset];
    if (size != kRecordOverhead + dataLength) return EImageFault::CountMismatch;
    std::uint8_t sum = 0;
    for (std::uint32_t i = 0; i < size; ++i) sum = static_cast<std::uint8_t>(sum + record[i]);
    if (sum != 0) return EImageFault::BadChecksum;
    const std::uint8_t type = record[kRecordTypeOffset];
    if (type > kLastKnownType) return EImageFault::UnknownType;
    if (type != kHexData && static_cast<int>(dataLength) != kTypeDataLength[type]) {
        return EImageFault::BadTypeLength;
    }
    return EImageFault::None;
}

CImageCheckResult Fault(EImageFault fault, std::size_t index) {
    CImageCheckResult result;
    result.fault = fault;
    result.line = static_cast<std::int32_t>(index + 1);
    return result;
}

}  // namespace

CImageCheckResult CheckHexImage(const HexLineList& lines) {
    CImageCheckResult result;
    if (lines.empty()) {
        result.fault = EImageFault::NoLines;
        return result;
    }
    CHexAddressWalk addresses;
    bool flashData = false;
    bool ended = false;
    std::uint8_t record[kRecordBufferSize];
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view body = Body(lines[i]);
        if (ended) {
            if (!IsBlank(body)) return Fault(EImageFault::DataAfterEnd, i);
            continue;
        }
        if (IsBlank(body)) return Fault(EImageFault::BlankLine, i);
        std::uint32_t size = 0;
        EImageFault fault = DecodeLine(body, record, size);
        if (fault == EImageFault::None) fault = JudgeRecord(record, size);
        if (fault != EImageFault::None) return Fault(fault, i);

        const std::uint8_t type = record[kRecordTypeOffset];
        const std::uint32_t dataLength = record[kRecordCountOffset];
        if (type == kHexData) {
            flashData = flashData || (dataLength > 0 &&
                                      FitsFlashImage(addresses.DataAddress(record), dataLength));
        } else {
            addresses.Apply(type, record + kRecordDataOffset, dataLength);
        }
        if (type == kHexEndOfFile) {
            ended = true;
            result.recordLines = static_cast<std::int32_t>(i + 1);
        }
    }
    if (!ended) {
        result.fault = EImageFault::NoEndOfFile;
    } else if (!flashData) {
        result.fault = EImageFault::NoFlashData;
    }
    if (!result.Ok()) result.recordLines = 0;
    return result;
}

const char* DescribeImageFault(EImageFault fault) {
    switch (fault) {
        case EImageFault::None:
            return "no fault";
        case EImageFault::NoLines:
            return "the image is empty";
        case EImageFault::BlankLine:
            return "blank line before the end-of-file record";
        case EImageFault::NoColon:
            return "the line does not start with ':'";
        case EImageFault::NotHexDigits:
            return "a character that is not a hex digit pair";
        case EImageFault::TooShort:
            return "record too short";
        case EImageFault::LineTooLong:
            return "line longer than any record";
        case EImageFault::CountMismatch:
            return "byte count does not match the data";
        case EImageFault::BadChecksum:
            return "checksum wrong";
        case EImageFault::UnknownType:
            return "unknown record type";
        case EImageFault::BadTypeLength:
            return "wrong data length for the record type";
        case EImageFault::DataAfterEnd:
            return "data after the end-of-file record";
        case EImageFault::NoEndOfFile:
            return "no end-of-file record (the image is cut short)";
        case EImageFault::NoFlashData:
            return "no data record inside the flash image";
    }
    return "unknown fault";
}

std::string DamagedImageText(const CImageCheckResult& result, const std::string& name) {
    std::string text = "The firmware image ";
    if (!name.empty()) text += name + " ";
    text += "is damaged: ";
    if (result.line > 0) text += "line " + std::to_string(result.line) + ": ";
    text += DescribeImageFault(result.fault);
    return text + ". Nothing was sent to the tablet.";
}
