#pragma once
// CConsoleView: the main window's view operations on a console. Every status text goes on a
// line of its own to `out`; the warning boxes go to `err`. On a console a progress bar is
// redrawn in place under the status lines; otherwise progress is reported as plain lines, one
// per tenth of the range reached.

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/cli/HeadlessView.h"
#include "system/ConsoleKind.h"

class CConsoleView final : public CHeadlessView {
public:
    CConsoleView(std::FILE* out, std::FILE* err, EConsoleKind console);

    void SetStatusText(const std::string& text) override;
    void ShowWarning(const std::string& text, const std::string& detail) override;
    void ShowNote(const std::string& text) override;
    void SetProgressRange(std::int32_t low, std::int32_t high) override;
    void SetProgressPosition(std::int32_t position) override;
    void EndProgressLine() override;

private:
    // The bar's line: label, bar, percentage, done of all.
    std::string ProgressLine() const;
    int Percent() const;
    void DrawProgressLine();
    void ClearProgressLine();

    std::FILE* m_out;
    std::FILE* m_err;
    EConsoleKind m_console;
    std::int32_t m_low = 0;
    std::int32_t m_high = 0;
    std::int32_t m_position = 0;
    bool m_barShown = false;      // a bar is on the console's last line
    std::size_t m_barLength = 0;  // characters of that bar
    int m_lastTenth = 0;          // plain mode: the last tenth of the range reported
};
