#pragma once
// What a soak run may end with, given its faults, and what it must leave the tablet with.

#include <string>
#include <vector>

#include "tests/soak/FaultPlan.h"
#include "tests/soak/SoakRun.h"

enum class ESoakFinding {
    FalseSuccess,   // exit 0 without the whole image in flash, or the image with a failure
    Crash,          // ended by a signal
    Hang,           // ran past the bound of its retries (or was killed by the hard limit)
    WrongEnding,    // an exit status the faults cannot cause, or a last text that disagrees
    Unrecoverable,  // a fault-free second run on the same tablet did not end in "Burn success."
};

struct CSoakVerdict {
    std::vector<ESoakFinding> findings;
    std::vector<std::string> reasons;  // one line per finding
};

// Judges the first, faulted run.
CSoakVerdict JudgeFaultedRun(const CFaultPlan& plan, const CSoakRun& run);
// Judges the fault-free run that follows a failure on the same state.
CSoakVerdict JudgeRecoveryRun(const CSoakRun& run);

const char* FindingName(ESoakFinding finding);
