#pragma once
// The view operations of the main window: all the update workflow may do to a window, in the
// workflow's own terms. How a view shows them (the bar's colour, where the controls stand) is
// the view's business. Implementations: the Qt and the Win32 dialog, the console and JSON views
// of the headless mode, a recorder in the tests. Every operation runs on the window thread.

#include <cstdint>
#include <string>

class IView {
public:
    virtual ~IView() = default;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void EnableUpdateButton(bool enabled) = 0;
    // A modal warning box (warning icon, one OK button, the program's name as caption); returns
    // when the user has closed it. `advice` (may be empty) says what to do next.
    virtual void ShowWarning(const std::string& text, const std::string& advice) = 0;
    // The engine's current command: `done` out of `total` (transmissions out of tries, or hex
    // lines placed into frames out of all lines). Shown over the whole range, however large.
    virtual void ShowProgress(std::int32_t done, std::int32_t total) = 0;
    // The same count while the tablet is only being waited for (READ_BOOT_INFO's tries: `done`
    // of `total`), not yet updated. Views that show it as progress keep the default.
    virtual void ShowWaiting(std::int32_t done, std::int32_t total) { ShowProgress(done, total); }
    // A line beside the status that stays until the next note ("" takes it away): which of
    // several tablets the press is updating. Views without room for it keep the default.
    virtual void ShowNote(const std::string& text) { (void)text; }
};
