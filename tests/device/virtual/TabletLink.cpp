/*
 * Carries boot-loader requests to a tablet and collects the answers, and builds the request
 * payloads and HEX records that tests send. A payload is framed by Send, cut into reports by
 * SendStream and written to the open handle. On the way back TakeReport feeds report bytes to the
 * one frame reader, which keeps a partial frame between calls, while Receive and Drain differ in
 * how long they wait. Open must succeed before anything is sent or read.
 */
#include "TabletLink.h"

#include <algorithm>
#include <cstring>

#include "device/virtual/TabletFrameWriter.h"

bool CTabletLink::Open(const std::string& marker) {
    // Gives up an earlier handle first, so a link can be opened again, for example after the
    // tablet changed mode.
    Close();
    for (const std::string& path : Enumerate(m_platform)) {
        if (path.find(marker) == std::string::npos) continue;
        // The first match decides: if it cannot be opened, later matches are not tried.
        m_handle = m_platform.Open(path, HidOpenMode::Read, nullptr);
        return m_handle != kNoHandle;
    }
    return false;
}

void CTabletLink::Close() {
    if (m_handle != kNoHandle) m_platform.Close(m_handle);
    m_handle = kNoHandle;
}

bool CTabletLink::Send(const Bytes& payload) {
    Bytes frame(TabletFrameSize(static_cast<std::uint16_t>(payload.size())));
    const std::uint16_t length =
        EncodeTabletFrame(payload.data(), static_cast<std::uint16_t>(payload.size()), frame.data(),
                          static_cast<std::uint16_t>(frame.size()));
    // The encoder returns 0 for an empty payload, and then no report goes out.
    if (length == 0) return false;
    frame.resize(length);
    return SendStream(frame);
}

bool CTabletLink::SendStream(const Bytes& stream) {
    for (std::size_t at = 0; at < stream.size(); at += kHidReportDataSize) {
        std::uint8_t report[kHidReportSize];
        // Filling first leaves 0xFF after a short last piece, which a receiver skips as noise
        // outside a frame. Byte 0 is the report number, so stream data starts at byte 1.
        std::memset(report, 0xFF, sizeof report);
        report[0] = 0;
        const std::size_t n = std::min(kHidReportDataSize, stream.size() - at);
        std::memcpy(report + 1, stream.data() + at, n);
        if (m_platform.WriteReport(m_handle, report, 100) != EHidWrite::Written) return false;
    }
    return true;
}

// Reads one report into the frame reader; false when none came. `frame` is set when the report
// completed a good frame.
bool CTabletLink::TakeReport(std::uint32_t timeoutMs, std::optional<Bytes>& frame) {
    std::uint8_t report[kHidReportSize];
    if (!m_platform.ReadReport(m_handle, report, timeoutMs)) return false;
    ++m_reportsRead;
    // Stops at the first good frame; the rest of that report is dropped. Rejected frames are
    // passed over and reading goes on.
    for (std::size_t i = 1; i < kHidReportSize && !frame; ++i) {
        if (m_reader.Push(report[i]) == EFrameEvent::Complete) {
            frame = Bytes(m_reader.Payload(), m_reader.Payload() + m_reader.PayloadLength());
        }
    }
    return true;
}

std::optional<Bytes> CTabletLink::Receive(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::optional<Bytes> frame;
    // The deadline is checked between reads, so the wait can overrun `bound` by about one read of
    // 100 ms.
    while (!frame && std::chrono::steady_clock::now() < deadline) {
        if (TakeReport(100, frame)) continue;
        // A handle of a tablet that left the bus fails at once: nothing more can come.
        std::uint16_t vendorId = 0;
        std::uint16_t productId = 0;
        if (!m_platform.GetAttributes(m_handle, vendorId, productId)) break;
    }
    return frame;
}

std::optional<Bytes> CTabletLink::Drain() {
    std::optional<Bytes> frame;
    while (!frame && TakeReport(0, frame)) {
    }
    return frame;
}

std::optional<Bytes> CTabletLink::Transact(const Bytes& payload, std::chrono::milliseconds bound) {
    // Nothing is drained first: a frame left from an earlier request would be taken for the
    // answer.
    if (!Send(payload)) return std::nullopt;
    return Receive(bound);
}

std::vector<std::string> Enumerate(IHidPlatform& platform) {
    std::vector<HidInterfaceInfo> interfaces;
    std::vector<std::string> nodes;
    if (!platform.EnumerateInterfaces(interfaces)) return nodes;
    for (const HidInterfaceInfo& listed : interfaces) nodes.push_back(listed.node);
    return nodes;
}

Bytes ReadCrcRequest(std::uint32_t start, std::uint32_t length) {
    Bytes payload{4};
    // Both numbers go low byte first: 0x1D000010 becomes 10 00 00 1D.
    for (int i = 0; i < 4; ++i) payload.push_back(static_cast<std::uint8_t>(start >> (8 * i)));
    for (int i = 0; i < 4; ++i) payload.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    payload.push_back(0);  // the program's own CRC: the tablet ignores it
    payload.push_back(0);
    return payload;
}

Bytes Record(std::uint16_t address, std::uint8_t type, const Bytes& data) {
    Bytes record{static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
                 static_cast<std::uint8_t>(address & 0xFF), type};
    record.insert(record.end(), data.begin(), data.end());
    std::uint8_t sum = 0;
    for (std::uint8_t b : record) sum = static_cast<std::uint8_t>(sum + b);
    // Makes all bytes of the record sum to 0 modulo 256. Linear(0x1D00) gives 02 00 00 04 1D 00,
    // sum 0x23, so the checksum is 0xDD. The count is one byte, so `data` may hold at most 255.
    record.push_back(static_cast<std::uint8_t>(0x100 - sum));
    return record;
}

Bytes Linear(std::uint16_t upper) {
    return Record(0, 0x04,
                  {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
}

Bytes ProgramRequest(const std::vector<Bytes>& records) {
    Bytes payload{3};
    // No separators are needed, as the count byte of a record tells where the next one starts.
    for (const Bytes& record : records) payload.insert(payload.end(), record.begin(), record.end());
    return payload;
}
