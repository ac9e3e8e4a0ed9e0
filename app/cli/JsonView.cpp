#include "app/cli/JsonView.h"

#include <nlohmann/json.hpp>

#include "app/cli/JsonLines.h"

CJsonView::CJsonView(std::FILE* out) : m_out(out) {}

void CJsonView::SetStatusText(const std::string& text) {
    // An emptied status line says nothing.
    if (text.empty()) return;
    WriteJsonLine(m_out, {{"type", "status"}, {"text", text}});
}

void CJsonView::ShowNote(const std::string& text) {
    if (text.empty()) return;
    WriteJsonLine(m_out, {{"type", "message"}, {"text", text}, {"advice", ""}});
}

void CJsonView::ShowWarning(const std::string& text, const std::string& detail) {
    WriteJsonLine(m_out, {{"type", "message"}, {"text", text}, {"advice", detail}});
}

void CJsonView::SetProgressRange(std::int32_t low, std::int32_t high) {
    m_low = low;
    m_high = high;
}

void CJsonView::SetProgressPosition(std::int32_t position) {
    if (position == m_shownPosition && m_high == m_shownHigh) return;
    m_shownPosition = position;
    m_shownHigh = m_high;
    WriteJsonLine(m_out, {{"type", "progress"},
                          {"done", position},
                          {"total", m_high},
                          {"percent", ProgressPercent(m_low, m_high, position)}});
}
