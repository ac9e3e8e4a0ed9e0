// The main window's layout, shared by the Qt and the Win32 dialog.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/WindowLayout.h"

namespace {

using Strings = std::vector<std::string>;

// Lays the window out for `width` and writes down each placement ("1000 0,0 594x30").
Strings Placed(int width, bool controlsExist) {
    Strings placed;
    LayOutMainWindow(width, controlsExist, [&](const ControlPlace& p) {
        placed.push_back(std::to_string(p.id) + " " + std::to_string(p.x) + "," +
                         std::to_string(p.y) + " " + std::to_string(p.width) + "x" +
                         std::to_string(p.height));
    });
    return placed;
}

TEST(Layout, PlacesTheFiveControlsForTheClientWidth) {
    EXPECT_EQ(Placed(594, true),
              (Strings{"1000 0,0 594x30", "1007 0,35 594x30", "1010 10,70 120x25",
                       "1011 344,70 200x25", "1012 549,70 40x25"}));
}

TEST(Layout, MovesNothingBeforeTheControlsExist) {
    EXPECT_TRUE(Placed(594, false).empty());
}

// The note stands as a second line under the status, in both windows; without a note the status
// stands alone, and a note may stand under an empty status.
TEST(Layout, TheStatusControlShowsTheNoteAsASecondLine) {
    const struct {
        const char* status;
        const char* note;
        const char* shown;
    } cases[] = {
        {"Burn success.", "", "Burn success."},
        {"Burn success.", "2 tablets are attached.", "Burn success.\n2 tablets are attached."},
        {"", "2 tablets are attached.", "\n2 tablets are attached."},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatusControlText(c.status, c.note), c.shown) << c.status << "|" << c.note;
    }
}

}  // namespace
