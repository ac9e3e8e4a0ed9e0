#pragma once
// The window's list of tablets on a repair bench: one row per tablet of the configured model,
// what each column says, and how the list and its "Update all" button stand under the main
// window's own controls. Shared by the Qt and the Win32 window, which only draw it.

#include <array>
#include <string>
#include <vector>

#include "app/UpdatePhase.h"
#include "app/WindowLayout.h"

struct CBenchRow {
    std::string port;          // the full USB port, as --list and --device name it
    std::string readablePort;  // the short name shown (ReadablePort.h)
    std::string mode;          // kBenchModeApplication or kBenchModeBootLoader
    std::string access;        // whether this user may open it ("yes", "no: ...")
    std::string status;        // the status text of its last or running update ("" none)
    std::string activity;      // what its update does now ("writing 42 %"; "" none)
};

// The Mode column's two texts.
inline constexpr const char* kBenchModeApplication = "application";
inline constexpr const char* kBenchModeBootLoader = "boot loader";

constexpr int kBenchColumnCount = 5;
// The column titles: Port, Mode, Access, Status, Progress.
const std::array<const char*, kBenchColumnCount>& BenchColumnTitles();
// What each column of `row` shows, in the order of the titles.
std::array<std::string, kBenchColumnCount> BenchCells(const CBenchRow& row);
// The widths of the columns for a list `listWidth` wide: the status takes what the others leave.
std::array<int, kBenchColumnCount> BenchColumnWidths(int listWidth);

// What a tablet's update does in `phase` ("" idle or over); `percent` (0 to 100) counts the
// writing.
std::string BenchActivity(EUpdatePhase phase, int percent);

// The most rows the list shows without scrolling.
constexpr int kBenchVisibleRows = 6;
// The list and the "Update all" button, for a client area `clientWidth` wide and `rows` rows;
// both stand below the five controls of MainWindowLayout, which keep their places.
std::array<ControlPlace, 2> BenchLayout(int clientWidth, int rows);
// How much taller the window is with the list of `rows` rows than without it.
int BenchExtraHeight(int rows);
