#include "system/ConsoleKind.h"

#include <windows.h>

EConsoleKind StandardOutputKind() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // Only a console has a console mode; pipes and files fail here.
    if (out == nullptr || out == INVALID_HANDLE_VALUE || GetConsoleMode(out, &mode) == 0) {
        return EConsoleKind::Lines;
    }
    // Consoles of Windows 10 and later understand escape sequences once asked to; older ones
    // (and some other hosts) do not, and get a line blanked with spaces instead.
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
        SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
        return EConsoleKind::Terminal;
    }
    return EConsoleKind::PlainConsole;
}

int StandardOutputColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) == 0) return 0;
    // The window's visible columns, not the buffer's (which may be far wider).
    return info.srWindow.Right - info.srWindow.Left + 1;
}
