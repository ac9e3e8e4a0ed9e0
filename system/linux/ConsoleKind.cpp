#include "system/ConsoleKind.h"

#include <unistd.h>

EConsoleKind StandardOutputKind() {
    return isatty(STDOUT_FILENO) == 1 ? EConsoleKind::Terminal : EConsoleKind::Lines;
}
