#pragma once
// What the tablet bench (TabletBench.h) asks of a window beyond IView: the list of tablets, and
// the choice between the selected tablet and all of them. Window thread only.

#include <vector>

#include "app/bench/BenchRows.h"

class IBenchView {
public:
    virtual ~IBenchView() = default;
    // Several tablets (two rows or more): the list with `rows`, `selected` the chosen row, and
    // the "Update all" button are shown and the window grows by BenchExtraHeight. Fewer: both
    // are hidden and the window is as it is without them.
    virtual void ShowTablets(const std::vector<CBenchRow>& rows, int selected) = 0;
    // The cells of one row changed (its status, activity or mode); the rows stay the same
    // tablets.
    virtual void ShowTabletRow(int index, const CBenchRow& row) = 0;
    // The list and "Update all" take clicks (no update runs) or not.
    virtual void EnableTabletChoice(bool enabled) = 0;
};
