#pragma once
// The host side of a boot-loader conversation, spoken as raw 65-byte reports through an
// IHidPlatform and nothing else: frames go out as reports padded with 0xFF, answers are read
// report by report until a frame with a good CRC has come.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/HidPlatform.h"
#include "device/virtual/TabletFrameReader.h"

using Bytes = std::vector<std::uint8_t>;

// Generous bounds: they only end a test that has already failed.
constexpr auto kAnswerBound = std::chrono::milliseconds(3000);
constexpr auto kBusBound = std::chrono::milliseconds(5000);

class CTabletLink {
public:
    explicit CTabletLink(IHidPlatform& platform) : m_platform(platform) {}
    ~CTabletLink() { Close(); }
    CTabletLink(const CTabletLink&) = delete;
    CTabletLink& operator=(const CTabletLink&) = delete;

    // Opens the first enumerated interface whose path contains `marker`.
    [[nodiscard]] bool Open(const std::string& marker);
    void Close();
    HidHandle Handle() const { return m_handle; }

    // Sends `payload` as one frame. False when a report could not be written.
    [[nodiscard]] bool Send(const Bytes& payload);
    // Sends raw stream bytes, cut into reports padded with 0xFF.
    [[nodiscard]] bool SendStream(const Bytes& stream);
    // The payload of the next good frame, or nothing when none came within `bound`.
    std::optional<Bytes> Receive(std::chrono::milliseconds bound = kAnswerBound);
    // Like Receive, but takes only the reports already there, without waiting.
    std::optional<Bytes> Drain();
    std::optional<Bytes> Transact(const Bytes& payload,
                                  std::chrono::milliseconds bound = kAnswerBound);
    // Reports read (good frame or not) by Receive so far.
    std::uint32_t ReportsRead() const { return m_reportsRead; }

private:
    [[nodiscard]] bool TakeReport(std::uint32_t timeoutMs, std::optional<Bytes>& frame);

    IHidPlatform& m_platform;
    HidHandle m_handle = kNoHandle;
    CTabletFrameReader m_reader;
    std::uint32_t m_reportsRead = 0;
};

// Nodes of the interfaces present now.
std::vector<std::string> Enumerate(IHidPlatform& platform);

// The READ_CRC request for a range; the CRC the program would add is left 0.
Bytes ReadCrcRequest(std::uint32_t start, std::uint32_t length);
// One Intel HEX record (count, address, type, data, checksum) from its parts.
Bytes Record(std::uint16_t address, std::uint8_t type, const Bytes& data);
// The extended linear address record that sets the upper 16 address bits.
Bytes Linear(std::uint16_t upper);
// A PROGRAM_FLASH payload carrying `records`, back to back.
Bytes ProgramRequest(const std::vector<Bytes>& records);
