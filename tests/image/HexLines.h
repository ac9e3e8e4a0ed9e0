/*
 * Builds Intel HEX lines from bytes: Record adds the count and checksum around the data, Line
 * turns finished bytes into text, and the named helpers join the two for one record type each.
 * Line checks nothing, so tests can also pass it malformed bytes.
 */
#pragma once
// Intel HEX lines for tests, each ending in the single LF that the image library leaves.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// count bytes: first, first + 1, ... (wrapping at 256).
inline Bytes Counting(std::size_t count, std::uint8_t first = 0) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline std::string HexDigits(const Bytes& bytes) {
    std::string text;
    char pair[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    }
    return text;
}

// The record of a line: count, address, type, data, checksum.
inline Bytes Record(std::uint8_t type, std::uint16_t address, const Bytes& data) {
    // The five extra bytes are count, two address bytes, type and checksum. The count is one byte,
    // so data may hold at most 255.
    Bytes record;
    record.reserve(data.size() + 5);
    record.push_back(static_cast<std::uint8_t>(data.size()));
    record.push_back(static_cast<std::uint8_t>(address >> 8));
    record.push_back(static_cast<std::uint8_t>(address));
    record.push_back(type);
    for (std::uint8_t b : data) record.push_back(b);
    std::uint8_t sum = 0;
    for (std::uint8_t b : record) sum = static_cast<std::uint8_t>(sum + b);
    // Makes the whole record sum to 0 modulo 256. The end record sums to 1 and gets FF; a sum of 0
    // gives 0x100, which the cast turns into 0.
    record.push_back(static_cast<std::uint8_t>(0x100 - sum));
    return record;
}

inline std::string Line(const Bytes& record) {
    return ":" + HexDigits(record) + "\n";
}

inline std::string DataLine(std::uint16_t address, const Bytes& data) {
    return Line(Record(0x00, address, data));
}
inline std::string EndOfFileLine() {
    return Line(Record(0x01, 0, {}));
}
// A segment counts in steps of 16 bytes: 0x1000 puts the data that follows at 0x10000.
inline std::string SegmentLine(std::uint16_t paragraph) {
    return Line(
        Record(0x02, 0,
               {static_cast<std::uint8_t>(paragraph >> 8), static_cast<std::uint8_t>(paragraph)}));
}
// The value becomes the upper 16 address bits: 0x1D00 gives 0x1D000000.
inline std::string LinearLine(std::uint16_t upper) {
    return Line(
        Record(0x04, 0, {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)}));
}
