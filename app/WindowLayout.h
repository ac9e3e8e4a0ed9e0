#pragma once
// Where the main window's five controls stand, for a client area of a given width. One function
// for both windows (Qt and Win32): each calls it from its own size handling.

#include <array>
#include <string>

struct ControlPlace {
    int id;  // IDC_... (ControlIds.h)
    int x, y, width, height;
};

// The rectangles in the order the controls are placed: progress bar, status line, OneKeyUpdate,
// version text, Help.
std::array<ControlPlace, 5> MainWindowLayout(int clientWidth);

// The text of the status control: the status line, and under it, as a second line, the note
// (IView::ShowNote) when there is one. The control is two lines high.
std::string StatusControlText(const std::string& status, const std::string& note);

// Places every control through `place(const ControlPlace&)`, in that order; nothing while the
// window is still being made and its controls do not exist yet (`controlsExist` false).
template <typename Place>
void LayOutMainWindow(int clientWidth, bool controlsExist, Place place) {
    if (!controlsExist) return;
    for (const ControlPlace& p : MainWindowLayout(clientWidth)) place(p);
}
