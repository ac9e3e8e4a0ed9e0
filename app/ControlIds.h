#pragma once
// Control ids of the main window and the help window, the main window's timer and colours.

#include <cstdint>

constexpr int IDC_PROGRESS = 1000;
constexpr int IDC_STATUS = 1007;
constexpr int IDC_ONEKEYUPDATE = 1010;
constexpr int IDC_VERSION = 1011;
constexpr int IDC_HELPBUTTON = 1012;
// With several tablets attached: the list of tablets and its "Update all" button.
constexpr int IDC_TABLETLIST = 1013;
constexpr int IDC_UPDATEALL = 1014;
constexpr int IDC_HELPTEXT = 1007;  // in the help window

// The Win32 window's timer that carries the workflow's tick (kTickPeriodMs, UpdateWorkflow.h).
constexpr std::uint32_t kProgressTimerId = 2;

// Outer size of the main window, placed at the screen's top left corner.
constexpr int kMainWindowWidth = 600;
constexpr int kMainWindowHeight = 130;

// The progress bar's colour (red 255, green 255, blue 66).
constexpr std::uint8_t kProgressRed = 255;
constexpr std::uint8_t kProgressGreen = 255;
constexpr std::uint8_t kProgressBlue = 66;
