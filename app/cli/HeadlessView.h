#pragma once
// CHeadlessView: what the views of the headless mode share. There is no button; the progress
// is a range from 0 to the total and a position in it. The derived views write the status
// texts, the progress and the warnings: for people (CConsoleView) or as JSON (CJsonView).

#include <cstdint>
#include <string>

#include "app/View.h"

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
    void EnableUpdateButton(bool) override {}
    void ShowProgress(std::int32_t done, std::int32_t total) override {
        SetProgressRange(0, total);
        SetProgressPosition(done);
    }
    virtual void SetProgressRange(std::int32_t low, std::int32_t high) = 0;
    virtual void SetProgressPosition(std::int32_t position) = 0;

    // Takes off a progress bar drawn in place, so that what follows starts where it stood.
    virtual void EndProgressLine() {}
};
