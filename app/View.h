#pragma once
// The view operations of the main window: all the update workflow may do to a window.
// Implementations: the Qt dialog, the console of the headless mode, a recorder in the tests.
// Every operation runs on the window thread.

#include <cstdint>
#include <string>

class IView {
public:
    virtual ~IView() = default;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void EnableUpdateButton(bool enabled) = 0;
    // A modal warning box (warning icon, one OK button, the program's name as caption); returns
    // when the user has closed it. `detail` (may be empty) says what to do next.
    virtual void ShowWarning(const std::string& text, const std::string& detail) = 0;
    // Starts timer `id` with the period, afresh when it runs already; its ticks reach
    // CUpdateWorkflow::OnProgressTimer.
    virtual void StartTimer(std::uint32_t id, std::uint32_t periodMs) = 0;
    // Stops timer `id`; nothing when it does not run.
    virtual void StopTimer(std::uint32_t id) = 0;
    virtual void SetProgressColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) = 0;
    virtual void SetProgressRange(std::int32_t low, std::int32_t high) = 0;
    virtual void SetProgressPosition(std::int32_t position) = 0;
    // False while the window is still being made and its controls do not exist yet.
    virtual bool ControlsExist() const = 0;
    virtual void PlaceControl(int id, int x, int y, int width, int height) = 0;
};
