#include "app/cli/ConsoleView.h"

#include "app/AppInfo.h"

#include <utility>

namespace {

constexpr int kBarWidth = 40;

// `text` with `prefix` before each of its lines, ending in a line break.
std::string PrefixLines(const std::string& prefix, const std::string& text) {
    std::string lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines += prefix;
        lines.append(text, start, end - start);
        lines += '\n';
        start = end + 1;
    }
    return lines;
}

}  // namespace

CConsoleView::CConsoleView(std::FILE* out, std::FILE* err, EConsoleKind console,
                           std::string linePrefix)
    : m_out(out),
      m_err(err),
      m_console(linePrefix.empty() ? console : EConsoleKind::Lines),
      m_prefix(std::move(linePrefix)) {}

void CConsoleView::SetStatusText(const std::string& text) {
    // An emptied status line has nothing to say on a console.
    if (text.empty()) return;
    ClearProgressLine();
    std::fprintf(m_out, "%s%s\n", m_prefix.c_str(), text.c_str());
    if (m_barShown) DrawProgressLine();
    std::fflush(m_out);
}

void CConsoleView::ShowNote(const std::string& text) {
    // A console keeps what it printed: the note is one more line among the status texts.
    SetStatusText(text);
}

void CConsoleView::ShowWarning(const std::string& text, const std::string& detail) {
    EndProgressLine();
    std::fprintf(m_err, "%s%s: %s\n", m_prefix.c_str(), kAppName, text.c_str());
    if (!detail.empty()) std::fputs(PrefixLines(m_prefix, detail).c_str(), m_err);
    std::fflush(m_err);
}

void CConsoleView::SetProgressRange(std::int32_t low, std::int32_t high) {
    if (low != m_low || high != m_high) m_lastTenth = 0;
    m_low = low;
    m_high = high;
}

int CConsoleView::Percent() const {
    return ProgressPercent(m_low, m_high, m_position);
}

void CConsoleView::SetProgressPosition(std::int32_t position) {
    m_position = position;
    if (m_console != EConsoleKind::Lines) {
        ClearProgressLine();
        DrawProgressLine();
        m_barShown = true;
        std::fflush(m_out);
        return;
    }
    const int tenth = Percent() / 10;
    if (tenth <= m_lastTenth) return;
    m_lastTenth = tenth;
    std::fprintf(m_out, "%sProgress: %3d%% (%d/%d)\n", m_prefix.c_str(), Percent(), m_position,
                 m_high);
    std::fflush(m_out);
}

std::string CConsoleView::ProgressLine() const {
    const int percent = Percent();
    const int filled = percent * kBarWidth / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kBarWidth - filled), '-');
    char line[160];
    std::snprintf(line, sizeof line, "Progress [%s] %3d%% %d/%d", bar.c_str(), percent, m_position,
                  m_high);
    return line;
}

void CConsoleView::DrawProgressLine() {
    const std::string line = ProgressLine();
    std::fputs(line.c_str(), m_out);
    m_barLength = line.size();
}

void CConsoleView::ClearProgressLine() {
    if (!m_barShown) return;
    if (m_console == EConsoleKind::Terminal) {
        // Carriage return and "erase in line": the next text starts where the bar was.
        std::fputs("\r\033[K", m_out);
        return;
    }
    // A console without escape sequences: blank the bar's characters, then go back.
    std::fputc('\r', m_out);
    for (std::size_t i = 0; i < m_barLength; ++i) std::fputc(' ', m_out);
    std::fputc('\r', m_out);
}

void CConsoleView::EndProgressLine() {
    if (!m_barShown) return;
    std::fputs("\n", m_out);
    m_barShown = false;
    std::fflush(m_out);
}
