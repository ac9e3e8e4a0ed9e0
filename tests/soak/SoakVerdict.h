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
// Judges a run given an image whose written bytes could not all be proven: refused with exit 8
// before anything is sent, whatever the tablet's faults, the tablet untouched.
CSoakVerdict JudgeUnprovenImageRun(const CSoakRun& run);
// Judges the fault-free run that follows a failure on the same state.
CSoakVerdict JudgeRecoveryRun(const CSoakRun& run);

// Judges a run of several tablets updated at once: each tablet by its own result and its own
// flash against its own faults (a tablet without faults must end updated, whatever the others
// do), and the program's exit status by the tablets' results.
CSoakVerdict JudgeFaultedBusRun(const CSoakPlan& plan, const CBusRun& run);
// Judges the fault-free run over the same tablets that follows a failure: every tablet updated.
CSoakVerdict JudgeRecoveryBusRun(const CBusRun& run);

const char* FindingName(ESoakFinding finding);
