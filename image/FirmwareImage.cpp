#include "image/FirmwareImage.h"

#include <utility>

#include "image/HexAddress.h"
#include "image/HexRecord.h"

namespace {

bool IsBlank(std::string_view text) {
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    }
    return true;
}

}  // namespace

// Takes the text of an image one line at a time (without its line end) and keeps the records,
// until the first fault, which ends the reading: nothing after it can make the image whole.
class CFirmwareImageReader {
public:
    explicit CFirmwareImageReader(std::size_t textBytes) {
        // Two digits a byte: the records take a little under half the text.
        m_image.m_bytes.reserve(textBytes / 2);
        m_image.m_verdict = {};
    }

    // False once the image has a fault: the lines after it need not be read.
    bool Take(std::string_view body) {
        const std::int32_t line = ++m_lines;
        if (m_ended) {
            if (!IsBlank(body)) return Fail(EImageFault::DataAfterEnd, line);
            return true;
        }
        if (IsBlank(body)) return Fail(EImageFault::BlankLine, line);
        std::vector<std::uint8_t>& bytes = m_image.m_bytes;
        const std::size_t offset = bytes.size();
        if (const EImageFault fault = ReadRecordLine(body, bytes); fault != EImageFault::None) {
            return Fail(fault, line);
        }
        const std::span<const std::uint8_t> record(bytes.data() + offset, bytes.size() - offset);
        m_image.m_records.push_back({static_cast<std::uint32_t>(offset), line});

        std::uint32_t address = 0;
        std::span<const std::uint8_t> data;
        const bool placed = m_placer.Place(record, address, data);
        if (placed && !data.empty()) m_flashData = true;
        return TakeType(record[kRecordTypeOffset], placed, address, data, line);
    }

    CFirmwareImage Finish() {
        CImageCheckResult& verdict = m_image.m_verdict;
        if (verdict.Ok()) {
            if (m_lines == 0) {
                verdict.fault = EImageFault::NoLines;
            } else if (!m_ended) {
                verdict.fault = EImageFault::NoEndOfFile;
            } else if (!m_flashData) {
                verdict.fault = EImageFault::NoFlashData;
            } else {
                m_image.m_range = MeasureFlashWithCrc(m_image.Records());
                FailOnClearedBitRewrite();
            }
        }
        if (!verdict.Ok()) {
            verdict.recordLines = 0;
            // Nothing of a damaged image is ever sent: it keeps its verdict only.
            m_image.m_records = {};
            m_image.m_bytes = {};
            m_image.m_range = {};
            return std::move(m_image);
        }
        m_image.m_bytes.shrink_to_fit();
        m_image.m_records.shrink_to_fit();
        return std::move(m_image);
    }

private:
    // What the record's type means for the records after it, and whether the tablet could be
    // proven to hold what a data record writes.
    bool TakeType(std::uint8_t type, bool placed, std::uint32_t address,
                  std::span<const std::uint8_t> data, std::int32_t line) {
        switch (type) {
            case kHexData:
                if (m_startRecordLine != 0) {
                    m_image.m_verdict.otherLine = m_startRecordLine;
                    return Fail(EImageFault::DataAfterStartRecord, line);
                }
                if (!placed && TouchesFlashImage(address, static_cast<std::uint32_t>(data.size()))) {
                    return Fail(EImageFault::StraddlesFlash, line);
                }
                return true;
            case kHexExtendedSegmentAddress:
            case kHexExtendedLinearAddress:
                m_startRecordLine = 0;
                return true;
            case kHexEndOfFile:
                m_ended = true;
                m_image.m_verdict.recordLines = line;
                return true;
            default:  // a start address record: boot loaders differ on the base after it
                m_startRecordLine = line;
                return true;
        }
    }

    // A record that would set bits an earlier one cleared leaves a flash that never verifies.
    void FailOnClearedBitRewrite() {
        const CClearedBitRewrite rewrite =
            FindClearedBitRewrite(m_image.Records(), m_image.m_range);
        if (!rewrite.found) return;
        m_image.m_verdict.otherLine = m_image.RecordLine(rewrite.earlier);
        Fail(EImageFault::SetsClearedBits, m_image.RecordLine(rewrite.later));
    }

    bool Fail(EImageFault fault, std::int32_t line) {
        m_image.m_verdict.fault = fault;
        m_image.m_verdict.line = line;
        return false;
    }

    CFirmwareImage m_image;
    std::int32_t m_lines = 0;  // read so far
    CFlashPlacer m_placer;     // where the data records land
    bool m_flashData = false;
    bool m_ended = false;
    std::int32_t m_startRecordLine = 0;  // of a start address record with no address record since
};

CFirmwareImage::CFirmwareImage() {
    m_verdict.fault = EImageFault::NoLines;
}

CFirmwareImage CFirmwareImage::FromText(std::string_view text) {
    CFirmwareImageReader reader(text.size());
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!reader.Take(line)) break;
    }
    return reader.Finish();
}

CFirmwareImage CFirmwareImage::FromLines(const HexLineList& lines) {
    std::size_t textBytes = 0;
    for (const std::string& line : lines) textBytes += line.size();
    CFirmwareImageReader reader(textBytes);
    for (const std::string& line : lines) {
        std::string_view body = line;
        if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
        if (!reader.Take(body)) break;
    }
    return reader.Finish();
}

std::span<const std::uint8_t> CFirmwareImage::Record(std::size_t index) const {
    const std::uint32_t offset = m_records[index].offset;
    return {m_bytes.data() + offset, kRecordOverhead + m_bytes[offset + kRecordCountOffset]};
}

std::vector<std::uint8_t> CFirmwareImage::FlashBytes() const {
    return LayOutFlash(Records(), m_range);
}
