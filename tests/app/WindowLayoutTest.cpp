// The main window's layout, shared by the Qt and the Win32 dialog.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/WindowLayout.h"
#include "app/bench/BenchRows.h"
#include "app/bench/ReadablePort.h"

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

// The list of tablets stands under the five controls, never over one of them, and grows with
// its rows up to the most it shows without scrolling; "Update all" stands beside OneKeyUpdate.
TEST(Layout, TheListOfTabletsStandsUnderTheControlsAndGrowsWithItsRows) {
    const int width = 594;
    const auto controls = MainWindowLayout(width);
    int previousHeight = 0;
    for (int rows = 2; rows <= kBenchVisibleRows + 2; ++rows) {
        const auto bench = BenchLayout(width, rows);
        for (const ControlPlace& b : bench) {
            EXPECT_LE(b.x + b.width, width);
            for (const ControlPlace& c : controls) {
                const bool apart = b.x + b.width <= c.x || c.x + c.width <= b.x ||
                                   b.y + b.height <= c.y || c.y + c.height <= b.y;
                EXPECT_TRUE(apart) << "control " << b.id << " over " << c.id;
            }
        }
        const ControlPlace& list = bench[0];
        // Inside the window grown by its extra height (a client area 101 high without the list).
        EXPECT_LE(list.y + list.height, 101 + BenchExtraHeight(rows)) << rows << " rows";
        EXPECT_GE(list.height, previousHeight);
        if (rows > kBenchVisibleRows) {
            EXPECT_EQ(list.height, previousHeight) << "scrolls instead";
        }
        previousHeight = list.height;
    }
    const auto widths = BenchColumnWidths(width - 10);
    int sum = 0;
    for (const int w : widths) sum += w;
    EXPECT_LE(sum, width - 10);
}

TEST(ReadablePort, ShortNamesForTheList) {
    const struct {
        const char* name;
        Strings ports;
        Strings shown;
    } cases[] = {
        {"linux ports stay", {"1-1", "3-2.4"}, {"1-1", "3-2.4"}},
        {"windows location paths",
         {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USB(2)",
          "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)"},
         {"1-3.2", "1-4"}},
        {"a second controller counts on",
         {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)", "PCIROOT(0)#PCI(0D00)#USBROOT(0)#USB(3)"},
         {"1-3", "2-3"}},
        {"lower case", {"pciroot(0)#pci(1400)#usbroot(0)#usb(1)"}, {"1-1"}},
        {"other forms stay",
         {"PCIROOT(0)#PCI(1400)#USBROOT(0)", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USBMI(2)", "virtual"},
         {"PCIROOT(0)#PCI(1400)#USBROOT(0)", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USBMI(2)",
          "virtual"}},
        {"a short name two ports share is not used",
         {"1-3", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)"},
         {"1-3", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadablePorts(c.ports), c.shown) << c.name;
}
