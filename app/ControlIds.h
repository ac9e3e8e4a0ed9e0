#pragma once
// Control ids of the main window and the help window, and the main window's timer.

#include <cstdint>

constexpr int IDC_PROGRESS = 1000;
constexpr int IDC_STATUS = 1007;
constexpr int IDC_ONEKEYUPDATE = 1010;
constexpr int IDC_VERSION = 1011;
constexpr int IDC_HELPBUTTON = 1012;
constexpr int IDC_HELPTEXT = 1007;  // in the help window

// The progress timer: id 2 of the main window, one tick every 300 ms.
constexpr std::uint32_t kProgressTimerId = 2;
constexpr std::uint32_t kProgressTimerPeriodMs = 300;
// The step timer: the search and the connect attempts run on its ticks, so that the window
// paints and handles events between them.
constexpr std::uint32_t kStepTimerId = 3;

// Outer size of the main window, placed at the screen's top left corner.
constexpr int kMainWindowWidth = 600;
constexpr int kMainWindowHeight = 130;

// The progress bar's colour (red 255, green 255, blue 66).
constexpr std::uint8_t kProgressRed = 255;
constexpr std::uint8_t kProgressGreen = 255;
constexpr std::uint8_t kProgressBlue = 66;
