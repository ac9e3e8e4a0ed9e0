#include "app/cli/ConsoleView.h"

#include "app/AppInfo.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The bar's cells on a console wide enough; a narrower one gets fewer, down to kLeastBarWidth,
// and below that the percentage alone.
constexpr std::size_t kBarWidth = 40;
constexpr std::size_t kLeastBarWidth = 5;

// `full` when it fits in `room` (0: no limit), else `compact`, cut to `room` if need be.
std::string Fitted(std::string full, std::string compact, std::size_t room) {
    if (room == 0 || full.size() <= room) return full;
    if (compact.size() > room) compact.resize(room);
    return compact;
}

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
    // The bar is taken off before the warning: written after it, the warning would start on the
    // bar's line, and the bar would stand above it, outdated.
    if (m_barShown) {
        m_out.Write(ClearProgressLine());
        m_barShown = false;
    }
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
        Redraw(ProgressLine(RedrawRoom()));
        return;
    }
    const int tenth = Percent() / 10;
    if (tenth <= m_lastTenth) return;
    m_lastTenth = tenth;
    char line[96];
    std::snprintf(line, sizeof line, "Progress: %3d%% (%d/%d)\n", Percent(), m_position, m_high);
    m_out.Write(m_prefix + line);
}

void CConsoleView::SetConsoleColumns(std::function<int()> columns) {
    m_columns = std::move(columns);
}

std::size_t CConsoleView::RedrawRoom() const {
    // Three columns stay free: the terminal echoes Ctrl-C as "^C" after the bar, and a bar that
    // then wrapped could no longer be taken off with its line.
    constexpr int kFreeColumns = 3;
    const int columns = m_columns ? m_columns() : 0;
    if (columns <= 0) return 0;
    return columns > kFreeColumns + 1 ? static_cast<std::size_t>(columns - kFreeColumns) : 1;
}

std::string CConsoleView::ProgressLine(std::size_t room) const {
    const int percent = Percent();
    char tail[64];
    std::snprintf(tail, sizeof tail, "] %3d%% %d/%d", percent, m_position, m_high);
    const std::string label = "Progress [";
    std::size_t width = kBarWidth;
    if (room != 0) {
        const std::size_t around = label.size() + std::strlen(tail);
        width = std::min(width, room > around ? room - around : 0);
    }
    if (width < kLeastBarWidth) {
        // No room for a bar worth the name: the numbers alone, or the percentage alone.
        char numbers[96];
        std::snprintf(numbers, sizeof numbers, "Progress %3d%% %d/%d", percent, m_position, m_high);
        char share[32];
        std::snprintf(share, sizeof share, "Progress %3d%%", percent);
        return Fitted(numbers, share, room);
    }
    const std::size_t filled = static_cast<std::size_t>(percent) * width / 100;
    std::string bar(filled, '#');
    bar.append(width - filled, '-');
    return label + bar + tail;
}

void CConsoleView::ShowWaiting(std::int32_t done, std::int32_t total) {
    // A log keeps its progress lines; a console says that nothing is being written yet.
    if (m_console == EConsoleKind::Lines) {
        ShowProgress(done, total);
        return;
    }
    const int attempt = done < 1 ? 1 : done;
    char line[96];
    std::snprintf(line, sizeof line, "waiting for the boot loader, try %d of %d", attempt, total);
    char compact[96];
    std::snprintf(compact, sizeof compact, "waiting for the boot loader %d/%d", attempt, total);
    Redraw(Fitted(line, compact, RedrawRoom()));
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
    // Taken off, not ended with a line break: what follows is the ending, and an outdated bar
    // must not stand above it.
    if (!m_barShown) return;
    m_out.Write(ClearProgressLine());
    m_barShown = false;
}
