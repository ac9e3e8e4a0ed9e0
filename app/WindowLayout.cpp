#include "app/WindowLayout.h"

#include "app/ControlIds.h"

std::array<ControlPlace, 5> MainWindowLayout(int clientWidth) {
    const int w = clientWidth;
    return {{
        {IDC_PROGRESS, 0, 0, w, 30},
        {IDC_STATUS, 0, 35, w, 30},
        {IDC_ONEKEYUPDATE, 10, 70, 120, 25},
        {IDC_VERSION, w - 250, 70, 200, 25},
        {IDC_HELPBUTTON, w - 45, 70, 40, 25},
    }};
}

std::string StatusControlText(const std::string& status, const std::string& note) {
    // Both windows break the line at '\n' (a Win32 static control as well as a QLabel).
    return note.empty() ? status : status + "\n" + note;
}
