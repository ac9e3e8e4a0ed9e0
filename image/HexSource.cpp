#include "image/HexSource.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "base/DebugOutput.h"
#include "image/HexRecord.h"
#include "imagelib/Tolvane.h"

namespace {

constexpr std::size_t kLoadTraceSize = 256;
constexpr char kLoadTraceFormat[] = "总行数：%8d      当前行数:%8d";
constexpr char kNoRecordTrace[] = "===========================================Error!!!!!\n";

// A line that does not fit the line buffer with its NUL is no record, like any other bad line.
int MeasureLine(const std::string& line) {
    if (line.size() >= kLineBufferSize) return kNoRecord;
    return MeasureHexRecord(line.c_str());
}

}  // namespace

bool CHexSource::LoadProductImage(std::int32_t vendorId, std::int32_t productId,
                                  std::int32_t interfaceNumber) {
    const std::int32_t imageIndex = Kro_SetTabletType(vendorId, productId, interfaceNumber, 0);
    if (imageIndex < 0) return false;

    auto loaded = std::make_shared<HexLineList>();
    m_lines = std::make_shared<const HexLineList>();
    m_cursor = 0;
    m_lineCount = 0;
    m_linesRead = 0;
    // Whatever a failed call appended is no image.
    if (Kro_GetAsciiData(imageIndex, loaded.get()) <= 0) return false;
    m_lines = std::move(loaded);
    m_lineCount = static_cast<std::int32_t>(m_lines->size());
    m_cursor = 0;
    if (m_lineCount == 0) return false;

    char trace[kLoadTraceSize];
    std::snprintf(trace, sizeof trace, kLoadTraceFormat, m_lineCount, m_linesRead);
    OutputDebugText(trace);
    return true;
}

bool CHexSource::UseImageLines(const HexLineList& lines) {
    return UseImageLines(std::make_shared<const HexLineList>(lines));
}

bool CHexSource::UseImageLines(std::shared_ptr<const HexLineList> lines) {
    m_lines = lines ? std::move(lines) : std::make_shared<const HexLineList>();
    m_cursor = 0;
    m_linesRead = 0;
    m_lineCount = static_cast<std::int32_t>(m_lines->size());
    return m_lineCount > 0;
}

void CHexSource::Rewind() {
    m_cursor = 0;
    m_linesRead = 0;
}

std::uint16_t CHexSource::NextRecord(std::uint8_t* destination) {
    if (m_cursor >= m_lines->size()) return 0;
    const std::string& line = (*m_lines)[m_cursor];
    const int count = MeasureLine(line);
    if (count == kNoRecord) {
        // The cursor stays on the line: the walk ends here, and every later call says so again.
        OutputDebugText(kNoRecordTrace);
        return 0;
    }
    std::memcpy(m_lineBuffer, line.c_str(), line.size() + 1);  // with its NUL
    DecodeHexRecord(m_lineBuffer, count, destination);
    ++m_cursor;
    ++m_linesRead;
    return static_cast<std::uint16_t>(count);
}

std::uint16_t CHexSource::PeekRecordLength() const {
    if (m_cursor >= m_lines->size()) return 0;
    const int count = MeasureLine((*m_lines)[m_cursor]);
    return count == kNoRecord ? 0 : static_cast<std::uint16_t>(count);
}

CImageCheckResult CHexSource::CheckImage() {
    const CImageCheckResult result = CheckHexImage(*m_lines);
    if (result.Ok()) {
        const auto records = static_cast<std::size_t>(result.recordLines);
        // The lines may be shared with other sources: a shorter list is a list of its own.
        if (records < m_lines->size()) {
            m_lines = std::make_shared<const HexLineList>(m_lines->begin(),
                                                          m_lines->begin() + result.recordLines);
        }
        m_lineCount = result.recordLines;
        m_cursor = 0;
    }
    return result;
}
