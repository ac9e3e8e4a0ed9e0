#pragma once
// Looking at another process's windows through the system's own messages, as an accessibility
// tool would: find its dialogs and message boxes, read texts and the progress bar, press
// buttons. Every wait is bounded, and returns as soon as its condition holds.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

// Polls `condition` until it holds or `timeoutMs` have passed; whether it held.
template <typename Condition>
[[nodiscard]] bool WaitFor(Condition condition, std::uint32_t timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The visible main window of process `pid` (the dialog holding the OneKeyUpdate button).
HWND FindMainWindow(DWORD pid);
// A visible dialog of process `pid` with this title that is not the main window: a message box
// ("Mendrix") or the help window ("Help"). Null when there is none.
HWND FindDialog(DWORD pid, const std::string& title);

std::string WindowText(HWND window);
std::string ControlText(HWND dialog, int id);
// The texts of a message box's static controls, joined with line ends between them.
std::string BoxText(HWND box);
// The text of every static control of a dialog, in child order.
std::string StaticTexts(HWND dialog);

// Presses a button of a dialog, as a click would, without waiting for what it starts.
void Press(HWND dialog, int id);
// A key press (key-down) sent to the window's own thread as input would arrive.
void PostKey(HWND window, WPARAM key);

struct CProgressReading {
    int low = 0;
    int high = 0;
    int position = 0;
    COLORREF colour = 0;
};
CProgressReading ReadProgress(HWND bar);

// A window's rectangle in the client coordinates of its parent.
RECT RectInParent(HWND control);

// A report-style list view of another process. Its items' texts and states travel through
// memory of that process (the system copies nothing for these messages).
int ListRowCount(HWND list);
std::string ListCell(HWND list, int row, int column);
bool ListRowSelected(HWND list, int row);
// Selects the row (and gives it the focus mark) as a click would: the list tells its parent.
void SelectListRow(HWND list, int row);
