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

CConsoleView::CConsoleView(ILineOutput& out, ILineOutput& err, EConsoleKind console,
                           std::string linePrefix)
    : m_out(out),
      m_err(err),
      m_console(linePrefix.empty() ? console : EConsoleKind::Lines),
      m_prefix(std::move(linePrefix)) {}

CConsoleView::CConsoleView(std::FILE* out, std::FILE* err, EConsoleKind console,
                           std::string linePrefix)
    : m_ownedOut(std::make_unique<CStdioLines>(out)),
      m_ownedErr(std::make_unique<CStdioLines>(err)),
      m_out(*m_ownedOut),
      m_err(*m_ownedErr),
      m_console(linePrefix.empty() ? console : EConsoleKind::Lines),
      m_prefix(std::move(linePrefix)) {}

void CConsoleView::SetStatusText(const std::string& text) {
    // An emptied status line has nothing to say on a console.
    if (text.empty()) return;
    // The bar is taken off and comes back with the next progress only: a status text may be the
    // update's outcome, and nothing may stand under the outcome that it has outdated.
    std::string lines = ClearProgressLine();
    m_barShown = false;
    lines += m_prefix + text + "\n";
    m_out.Write(std::move(lines));
}

void CConsoleView::ShowNote(const std::string& text) {
    // A console keeps what it printed: the note is one more line among the status texts.
    SetStatusText(text);
}

void CConsoleView::ShowWarning(const std::string& text, const std::string& detail) {
    EndProgressLine();
    std::string lines = m_prefix + kAppName + ": " + text + "\n";
    if (!detail.empty()) lines += PrefixLines(m_prefix, detail);
    m_err.Write(std::move(lines));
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
        Redraw(ProgressLine());
        return;
    }
    const int tenth = Percent() / 10;
    if (tenth <= m_lastTenth) return;
    m_lastTenth = tenth;
    char line[96];
    std::snprintf(line, sizeof line, "Progress: %3d%% (%d/%d)\n", Percent(), m_position, m_high);
    m_out.Write(m_prefix + line);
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

void CConsoleView::ShowWaiting(std::int32_t done, std::int32_t total) {
    // A log keeps its progress lines; a console says that nothing is being written yet.
    if (m_console == EConsoleKind::Lines) {
        ShowProgress(done, total);
        return;
    }
    char line[96];
    std::snprintf(line, sizeof line, "waiting for the boot loader, try %d of %d",
                  done < 1 ? 1 : done, total);
    Redraw(line);
}

void CConsoleView::Redraw(std::string line) {
    // The old line's length first: the new one records its own.
    std::string redraw = ClearProgressLine();
    m_barLength = line.size();
    redraw += line;
    m_barShown = true;
    m_out.Write(std::move(redraw), ELineKind::Redraw);
}

std::string CConsoleView::ClearProgressLine() const {
    if (!m_barShown) return {};
    // Carriage return and "erase in line": the next text starts where the bar was.
    if (m_console == EConsoleKind::Terminal) return "\r\033[K";
    // A console without escape sequences: blank the bar's characters, then go back.
    return "\r" + std::string(m_barLength, ' ') + "\r";
}

void CConsoleView::EndProgressLine() {
    if (!m_barShown) return;
    m_out.Write("\n");
    m_barShown = false;
}
