#pragma once
// AboutDlg: the help window (dialog 131), three numbered lines of instructions under a heading.
// Modal; Enter, Escape and the close box end it (it has no key filter and no buttons).

#include <windows.h>

class AboutDlg {
public:
    // Runs the window modally over `owner` until the user closes it.
    static void Run(HINSTANCE instance, HWND owner);

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};
