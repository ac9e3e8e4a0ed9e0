#pragma once
// How several tablets updated at once ended, and the sentence that sums them up: said by
// Mendrix --all at its end and by the window once "Update all" is over.

#include <string>
#include <vector>

#include "app/ExitStatus.h"

// How one tablet's update ended.
struct CTabletEnding {
    std::string port;
    UpdateOutcome outcome = UpdateOutcome::None;
    std::string text;  // its last status text
    int exitStatus = kExitSuccess;
};

// The user stopped the run (Ctrl-C, SIGTERM, the window closed): some update ended interrupted.
[[nodiscard]] bool RunInterrupted(const std::vector<CTabletEnding>& endings);
// The exit status of several endings (in port order): kExitInterrupted when the user stopped
// the run, whatever failed before; else that of the first that did not end well.
[[nodiscard]] int CombinedExitStatus(const std::vector<CTabletEnding>& endings);
// The sentence that sums the endings up ("2 of 3 tablets updated (Burn success.). First to fail:
// port 1-2: ..."), with "Stopped by the user." after it when the run was interrupted.
[[nodiscard]] std::string SummaryText(const std::vector<CTabletEnding>& endings, bool verify);
// Its first part, the count alone ("2 of 3 tablets updated (Burn success.)."), for a status line
// beside which each tablet's ending is shown anyway.
[[nodiscard]] std::string SummaryCountText(const std::vector<CTabletEnding>& endings, bool verify);
// "1 tablet", "3 tablets".
[[nodiscard]] std::string TabletCountText(std::size_t count);
