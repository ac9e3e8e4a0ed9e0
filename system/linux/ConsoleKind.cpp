/*
 * Both answers come from system queries on descriptor 1, keeping no state.
 */
#include "system/ConsoleKind.h"

#include <sys/ioctl.h>
#include <unistd.h>

EConsoleKind StandardOutputKind() {
    return isatty(STDOUT_FILENO) == 1 ? EConsoleKind::Terminal : EConsoleKind::Lines;
}

int StandardOutputColumns() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    // A terminal that was never told its size succeeds with 0 columns.
    return size.ws_col;
}
