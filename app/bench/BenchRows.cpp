/*
 * Turns a row and its update phase into cell texts, and works out the list's geometry from its
 * width and row count. Nothing here keeps state; BenchLayout and BenchExtraHeight both build on
 * ListHeight, so list and window grow by the same steps.
 */
#include "app/bench/BenchRows.h"

#include <algorithm>

#include "app/ControlIds.h"

const std::array<const char*, kBenchColumnCount>& BenchColumnTitles() {
    static const std::array<const char*, kBenchColumnCount> titles = {"Port", "Mode", "Access",
                                                                      "Status", "Progress"};
    return titles;
}

std::array<std::string, kBenchColumnCount> BenchCells(const CBenchRow& row) {
    return {row.readablePort, row.mode, row.access, row.status, row.activity};
}

std::array<int, kBenchColumnCount> BenchColumnWidths(int listWidth) {
    // Port, mode, access and progress take what their longest usual text needs; a scroll bar may
    // take 20 more.
    constexpr int port = 70;
    constexpr int mode = 90;
    constexpr int access = 80;
    constexpr int now = 120;
    // The fixed columns take 360 and 24 stays free: a list 600 wide leaves 216 for the status.
    // Below 464 the status stays at 80.
    const int status = std::max(80, listWidth - port - mode - access - now - 24);
    return {port, mode, access, status, now};
}

std::string BenchActivity(EUpdatePhase phase, int percent) {
    switch (phase) {
        case EUpdatePhase::Idle:
        case EUpdatePhase::Ended:
            return "";
        case EUpdatePhase::Search:
            return "searching";
        case EUpdatePhase::Switch:
            return "switching";
        case EUpdatePhase::Connect:
        case EUpdatePhase::ProveBootLoader:
            return "connecting";
        case EUpdatePhase::Erase:
            return "erasing";
        case EUpdatePhase::Program:
            return "writing " + std::to_string(std::clamp(percent, 0, 100)) + " %";
        case EUpdatePhase::Check:
            return "checking";
        case EUpdatePhase::Start:
            return "starting";
    }
    return "";
}

namespace {

constexpr int kBenchTop = 100;  // under the buttons of the main window (70 + 25 + 5)
constexpr int kBenchHeaderHeight = 24;
constexpr int kBenchRowHeight = 22;

// An empty list keeps the height of one row, and beyond six rows the height stops growing: 3 rows
// give 24 + 66 + 4 = 94, 6 or more give 160.
int ListHeight(int rows) {
    return kBenchHeaderHeight + kBenchRowHeight * std::clamp(rows, 1, kBenchVisibleRows) + 4;
}

}  // namespace

// The button starts at 140, 10 to the right of where OneKeyUpdate ends (10 + 120).
std::array<ControlPlace, 2> BenchLayout(int clientWidth, int rows) {
    return {{
        {IDC_TABLETLIST, 5, kBenchTop, clientWidth - 10, ListHeight(rows)},
        {IDC_UPDATEALL, 140, 70, 120, 25},
    }};
}

int BenchExtraHeight(int rows) {
    return ListHeight(rows) + 5;
}
