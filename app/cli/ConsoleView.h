#pragma once
// CConsoleView: the main window's view operations on a console. Every status text goes on a
// line of its own to `out`; the warning boxes go to `err`. On a console a progress bar is
// redrawn in place under the status lines (taken off by each status text, so the last text, the
// outcome, is the last thing on the console); otherwise progress is reported as plain lines, one
// per tenth of the range reached. With a line prefix (one of several tablets updated at once,
// each by its own view on its own thread) there is no bar, and every line is written by one
// call, so that the lines of the tablets never mix within a line.
//
// Each change leaves as one text to a line output (base/LineOutput.h): in the program the writers
// of standard output and error, which never make the loop wait for a reader; a redraw of the bar
// is marked as such, so that a writer whose reader stalls keeps only the newest. The bar is taken
// off before anything else is written (a status text, a warning), so that nothing is written
// after it on its line.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "app/cli/HeadlessView.h"
#include "base/LineOutput.h"
#include "system/ConsoleKind.h"

class CConsoleView final : public CHeadlessView {
public:
    // `linePrefix` ("[1-2] "): starts every line, and progress goes as plain lines.
    CConsoleView(ILineOutput& out, ILineOutput& err, EConsoleKind console,
                 std::string linePrefix = {});
    // The same, written to two stdio streams at once (tests, benchmarks).
    CConsoleView(std::FILE* out, std::FILE* err, EConsoleKind console, std::string linePrefix = {});

    void SetStatusText(const std::string& text) override;
    void ShowWarning(const std::string& text, const std::string& detail) override;
    void ShowNote(const std::string& text) override;
    void SetProgressRange(std::int32_t low, std::int32_t high) override;
    void SetProgressPosition(std::int32_t position) override;
    // On a console: "waiting for the boot loader, try 4 of 30" in the bar's place.
    void ShowWaiting(std::int32_t done, std::int32_t total) override;
    void EndProgressLine() override;

    // Where the console's width comes from (columns, 0 when unknown), asked at each redraw so
    // that a resize is followed. The bar and the wait are cut to fit it: a line wider than the
    // console would wrap, and "erase in line" would then take off only its last row.
    void SetConsoleColumns(std::function<int()> columns);

private:
    // The bar's line: label, bar, percentage, done of all, within `room` characters (0: no
    // limit).
    std::string ProgressLine(std::size_t room) const;
    // Characters a redrawn line may have: three short of the console's width, so that neither
    // the cursor nor the terminal's "^C" echo reaches the last column and wraps; 0 when the
    // width is unknown.
    std::size_t RedrawRoom() const;
    int Percent() const;
    // Puts `line` on the console's last line in place of the one there; what takes it off.
    void Redraw(std::string line);
    std::string ClearProgressLine() const;

    std::unique_ptr<ILineOutput> m_ownedOut;  // set for stdio streams
    std::unique_ptr<ILineOutput> m_ownedErr;
    ILineOutput& m_out;
    ILineOutput& m_err;
    EConsoleKind m_console;
    std::string m_prefix;
    std::function<int()> m_columns;
    std::int32_t m_low = 0;
    std::int32_t m_high = 0;
    std::int32_t m_position = 0;
    bool m_barShown = false;      // a bar (or the wait) is on the console's last line
    std::size_t m_barLength = 0;  // characters of that bar
    int m_lastTenth = 0;          // plain mode: the last tenth of the range reported
};
