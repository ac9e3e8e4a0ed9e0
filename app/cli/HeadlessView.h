#pragma once
// CHeadlessView: what the views of the headless mode share. There is no button, no colour and
// no control to place; the timers run in the console loop. The derived views write the status
// texts, the progress and the warnings: for people (CConsoleView) or as JSON (CJsonView).

#include <cstdint>
#include <string>

#include "app/View.h"
#include "app/cli/ConsoleLoop.h"

// How far `position` is from `low` to `high`, in whole percent, held to 0..100.
inline int ProgressPercent(std::int32_t low, std::int32_t high, std::int32_t position) {
    const std::int64_t span = std::int64_t{high} - low;
    if (span <= 0) return 0;
    std::int64_t part = std::int64_t{position} - low;
    part = part < 0 ? 0 : (part > span ? span : part);
    return static_cast<int>(part * 100 / span);
}

class CHeadlessView : public IView {
public:
    explicit CHeadlessView(CConsoleLoop& loop) : m_loop(loop) {}

    void EnableUpdateButton(bool) override {}
    void StartTimer(std::uint32_t id, std::uint32_t periodMs) override {
        m_loop.StartTimer(id, periodMs);
    }
    void StopTimer(std::uint32_t id) override { m_loop.StopTimer(id); }
    void SetProgressColour(std::uint8_t, std::uint8_t, std::uint8_t) override {}
    bool ControlsExist() const override { return false; }
    void PlaceControl(int, int, int, int, int) override {}

    // Ends a progress bar drawn in place, so that what follows starts on a line of its own.
    virtual void EndProgressLine() {}

private:
    CConsoleLoop& m_loop;
};
