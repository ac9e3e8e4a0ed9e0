#include "app/TabletSummary.h"

#include <algorithm>

namespace {

// The first ending, in port order, that is not a success; null when all are.
const CTabletEnding* FirstFailure(const std::vector<CTabletEnding>& endings) {
    const auto failed = std::find_if(endings.begin(), endings.end(), [](const CTabletEnding& e) {
        return e.exitStatus != kExitSuccess;
    });
    return failed == endings.end() ? nullptr : &*failed;
}

}  // namespace

std::string TabletCountText(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " tablet" : " tablets");
}

bool RunInterrupted(const std::vector<CTabletEnding>& endings) {
    return std::any_of(endings.begin(), endings.end(), [](const CTabletEnding& e) {
        return e.outcome == UpdateOutcome::Interrupted;
    });
}

int CombinedExitStatus(const std::vector<CTabletEnding>& endings) {
    // A run the user stopped ends as one, as a run of one tablet does: a script that sent the
    // signal must not read a tablet's fault from it. Each tablet's own ending is in its line.
    if (RunInterrupted(endings)) return kExitInterrupted;
    const CTabletEnding* failure = FirstFailure(endings);
    return failure == nullptr ? kExitSuccess : failure->exitStatus;
}

std::string SummaryCountText(const std::vector<CTabletEnding>& endings, bool verify) {
    const auto well = std::count_if(endings.begin(), endings.end(), [](const CTabletEnding& e) {
        return e.exitStatus == kExitSuccess;
    });
    std::string text =
        std::to_string(well) + " of " + TabletCountText(endings.size()) +
        (verify ? (well == 1 ? " holds the image's firmware." : " hold the image's firmware.")
                : " updated (Burn success.).");
    return text;
}

std::string SummaryText(const std::vector<CTabletEnding>& endings, bool verify) {
    std::string text = SummaryCountText(endings, verify);
    if (const CTabletEnding* failure = FirstFailure(endings)) {
        text += " First to fail: port " + failure->port + ": " + failure->text;
    }
    if (RunInterrupted(endings)) text += " Stopped by the user.";
    return text;
}
