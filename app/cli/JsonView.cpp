/*
 * Turns the view's calls into JSON objects, all sent through Write. Setting a range only stores
 * its ends; the position that follows writes the line, so the range has to come first, as in
 * ShowProgress.
 */
#include "app/cli/JsonView.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "app/cli/JsonLines.h"

CJsonView::CJsonView(ILineOutput& out, std::string port) : m_out(out), m_port(std::move(port)) {}

// m_out is bound to the writer made just before it, which relies on m_ownedOut being declared
// first.
CJsonView::CJsonView(std::FILE* out, std::string port)
    : m_ownedOut(std::make_unique<CStdioLines>(out)), m_out(*m_ownedOut), m_port(std::move(port)) {}

void CJsonView::Write(const nlohmann::ordered_json& object) const {
    WriteJsonLine(m_out, m_port.empty() ? object : WithPort(object, m_port));
}

void CJsonView::SetStatusText(const std::string& text) {
    // An emptied status line says nothing.
    if (text.empty()) return;
    Write({{"type", "status"}, {"text", text}});
}

void CJsonView::ShowNote(const std::string& text) {
    if (text.empty()) return;
    Write({{"type", "message"}, {"text", text}, {"advice", ""}});
}

void CJsonView::ShowWarning(const std::string& text, const std::string& detail) {
    Write({{"type", "message"}, {"text", text}, {"advice", detail}});
}

void CJsonView::SetProgressRange(std::int32_t low, std::int32_t high) {
    m_low = low;
    m_high = high;
}

void CJsonView::SetProgressPosition(std::int32_t position) {
    // The upper end counts too: 0 of 200 after 0 of 100 is news. Both remembered values start at
    // -1, so a first 0 of 0 is written.
    if (position == m_shownPosition && m_high == m_shownHigh) return;
    m_shownPosition = position;
    m_shownHigh = m_high;
    Write({{"type", "progress"},
           {"done", position},
           {"total", m_high},
           {"percent", ProgressPercent(m_low, m_high, position)}});
}
