#pragma once
// Hand-made Intel HEX lines and the records they stand for, for PROGRAM_FLASH tests.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/mock/ScriptedHidBus.h"

// The record of a data line: byte count, address, type 0, data, checksum.
inline Bytes DataRecord(std::uint16_t address, std::size_t dataBytes, std::uint8_t seed) {
    Bytes record = {static_cast<std::uint8_t>(dataBytes), static_cast<std::uint8_t>(address >> 8),
                    static_cast<std::uint8_t>(address & 0xFF), 0x00};
    for (std::size_t i = 0; i < dataBytes; ++i)
        record.push_back(static_cast<std::uint8_t>(seed + i * 7));
    std::uint8_t sum = 0;
    for (std::uint8_t b : record) sum = static_cast<std::uint8_t>(sum + b);
    record.push_back(static_cast<std::uint8_t>(-sum));
    return record;
}

// ":", two hex digits per byte, LF: the form the image library hands out.
inline std::string LineOf(const Bytes& record) {
    std::string line = ":";
    char pair[3];
    for (std::uint8_t b : record) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        line += pair;
    }
    return line + "\n";
}

// Records of the given data lengths at consecutive addresses.
inline std::vector<Bytes> DataRecords(const std::vector<std::size_t>& dataLengths) {
    std::vector<Bytes> records;
    std::uint16_t address = 0;
    for (std::size_t n : dataLengths) {
        records.push_back(DataRecord(address, n, static_cast<std::uint8_t>(records.size())));
        address = static_cast<std::uint16_t>(address + n);
    }
    return records;
}

inline std::vector<std::string> LinesOf(const std::vector<Bytes>& records) {
    std::vector<std::string> lines;
    for (const Bytes& r : records) lines.push_back(LineOf(r));
    return lines;
}

// The records of a whole image of data records of the given lengths: the extended linear address
// record of program flash (0x1D00), the data records, the end-of-file record.
inline std::vector<Bytes> WholeImageRecords(const std::vector<std::size_t>& dataLengths) {
    std::vector<Bytes> records = {{0x02, 0x00, 0x00, 0x04, 0x1D, 0x00, 0xDD}};
    for (Bytes& r : DataRecords(dataLengths)) records.push_back(std::move(r));
    records.push_back({0x00, 0x00, 0x00, 0x01, 0xFF});
    return records;
}

// A whole image of the data records: placed in program flash (extended linear address 0x1D00)
// and closed by an end-of-file record.
inline std::vector<std::string> FlashImageLinesOf(const std::vector<Bytes>& dataRecords) {
    std::vector<std::string> lines = {":020000041D00DD\n"};
    for (const Bytes& r : dataRecords) lines.push_back(LineOf(r));
    lines.push_back(":00000001FF\n");
    return lines;
}

// The records of a PROGRAM_FLASH payload after its code, cut by their byte-count fields.
// An empty result means the bytes do not split into whole records.
inline std::vector<Bytes> SplitRecords(const Bytes& bytes) {
    std::vector<Bytes> records;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t length = 5u + bytes[at];
        if (at + length > bytes.size()) return {};
        records.emplace_back(bytes.begin() + at, bytes.begin() + at + length);
        at += length;
    }
    return records;
}
