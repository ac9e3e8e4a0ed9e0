#include "image/HexRecord.h"

#include <span>

#include "image/FirmwareImage.h"  // kLongestRecord

namespace {

// Data length each record type other than data requires: end of file none, extended segment
// and extended linear address two bytes, start segment and start linear address four.
constexpr int kTypeDataLength[] = {-1, 0, 2, 4, 2, 4};
constexpr std::uint8_t kLastKnownType = 0x05;

// The fault of the text of a line as a record, before its bytes are looked at.
EImageFault JudgeDigits(std::string_view body) {
    if (body.empty() || body.front() != ':') return EImageFault::NoColon;
    const std::string_view digits = body.substr(1);
    for (char c : digits) {
        if (HexDigitValue(c) < 0) return EImageFault::NotHexDigits;
    }
    if (digits.size() % 2 != 0) return EImageFault::NotHexDigits;
    if (digits.size() / 2 > kLongestRecord) return EImageFault::LineTooLong;
    return EImageFault::None;
}

// Judges a decoded record on its own: length, count, checksum, type.
EImageFault JudgeRecord(std::span<const std::uint8_t> record) {
    if (record.size() < kRecordOverhead) return EImageFault::TooShort;
    const std::uint32_t dataLength = record[kRecordCountOffset];
    if (record.size() != kRecordOverhead + dataLength) return EImageFault::CountMismatch;
    std::uint8_t sum = 0;
    for (std::uint8_t b : record) sum = static_cast<std::uint8_t>(sum + b);
    if (sum != 0) return EImageFault::BadChecksum;
    const std::uint8_t type = record[kRecordTypeOffset];
    if (type > kLastKnownType) return EImageFault::UnknownType;
    if (type != kHexData && static_cast<int>(dataLength) != kTypeDataLength[type]) {
        return EImageFault::BadTypeLength;
    }
    return EImageFault::None;
}

}  // namespace

EImageFault ReadRecordLine(std::string_view body, std::vector<std::uint8_t>& bytes) {
    if (const EImageFault fault = JudgeDigits(body); fault != EImageFault::None) return fault;
    const std::size_t offset = bytes.size();
    const std::size_t size = (body.size() - 1) / 2;
    bytes.resize(offset + size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>((HexDigitValue(body[1 + 2 * i]) << 4) |
                                                      HexDigitValue(body[2 + 2 * i]));
    }
    return JudgeRecord({bytes.data() + offset, size});
}
