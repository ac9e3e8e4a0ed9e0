#include "tests/soak/SoakVerdict.h"

#include "app/ExitStatus.h"
#include "app/StatusTexts.h"

namespace {

// The last status text each exit status must come with.
bool TextFitsExit(int exit, const std::string& text) {
    switch (exit) {
        case kExitSuccess:
            return text == kTextBurnSuccess;
        case kExitVerificationFailed:
            return text == kTextVerificationFailed;
        case kExitNoBootLoader:
            return text == kTextNoBootLoader;
        case kExitNoResponse:
            return text.rfind("No Response from the device. ", 0) == 0;
        case kExitUnplugged:
            return text == kTextUnpluggedDuringUpdate || text == kTextUnpluggedBeforeErase ||
                   text == kTextUnpluggedBeforeCheck;
        default:
            return false;
    }
}

// Whether the faults can cause the exit status at all.
bool FaultsAllowExit(const CFaultPlan& plan, int exit) {
    // A quit during the search ends every run the same way, whatever the tablet does.
    if (plan.hazard == ESoakHazard::EarlyQuit) return exit == kExitInterrupted;
    if (plan.hazard == ESoakHazard::QuitWhileBurning && exit == kExitInterrupted) return true;
    // A silent READ_BOOT_INFO, too, stops the update: nothing is erased before its answer.
    const bool silentUpdate = plan.silent >= 1 && plan.silent <= 4;
    // READ_BOOT_INFO is given up about 6 s after its first try.
    const bool bootInfoTooLate = plan.lateBootInfoMs >= 5000;
    switch (exit) {
        case kExitSuccess:
            return !plan.badCrc && !silentUpdate;
        case kExitVerificationFailed:
            return plan.badCrc || plan.corrupts;
        case kExitNoResponse:
            return silentUpdate || plan.lossy || bootInfoTooLate;
        case kExitUnplugged:
            return plan.vanishes;
        default:
            return false;
    }
}

void Add(CSoakVerdict& verdict, ESoakFinding finding, const std::string& reason) {
    verdict.findings.push_back(finding);
    verdict.reasons.push_back(reason);
}

// What every run must hold: no crash, no hang, success exactly when the flash holds the image.
void JudgeCommon(const CSoakRun& run, CSoakVerdict& verdict) {
    if (run.exit < 0) Add(verdict, ESoakFinding::Crash, "ended by a signal");
    // 124: killed by the hard time limit of the run.
    if (run.exit == 124 || run.seconds > run.boundSeconds) {
        Add(verdict, ESoakFinding::Hang,
            "took " + std::to_string(run.seconds) + " s, bound " +
                std::to_string(run.boundSeconds));
    }
    const bool succeeded = run.exit == kExitSuccess;
    if (succeeded && !(run.stateRead && run.flashIsImage)) {
        Add(verdict, ESoakFinding::FalseSuccess, "exit 0 but the flash is not the image");
    }
    if (!succeeded && run.exit >= 0 && run.stateRead && run.flashIsImage &&
        run.exit != kExitNoResponse && run.exit != kExitUnplugged && run.exit != kExitInterrupted) {
        // Only a lost acknowledgement of the last step, or an interrupt just before it, can
        // leave a whole image unproven.
        Add(verdict, ESoakFinding::WrongEnding,
            "exit " + std::to_string(run.exit) + " although the flash holds the image");
    }
    if (succeeded && run.mode != EVirtualTabletMode::Application) {
        Add(verdict, ESoakFinding::WrongEnding, "success but the firmware was not started");
    }
    if (run.exit == kExitVerificationFailed && run.mode != EVirtualTabletMode::BootLoader) {
        Add(verdict, ESoakFinding::WrongEnding, "a firmware that failed verification was started");
    }
    if (run.exit == kExitInterrupted) {
        // Interrupted: standard error says so; standard output ends with what was under way.
        if (run.errorText.find(kTextInterrupted) == std::string::npos) {
            Add(verdict, ESoakFinding::WrongEnding,
                "exit 130 without '" + std::string(kTextInterrupted) + "'");
        }
    } else if (run.exit >= 0 && !run.outputCut && !TextFitsExit(run.exit, run.lastStatus)) {
        Add(verdict, ESoakFinding::WrongEnding,
            "exit " + std::to_string(run.exit) + " with last text '" + run.lastStatus + "'");
    }
}

// A tablet of a run of several as a run of its own: its result and its flash.
CSoakRun TabletAsRun(const CTabletEnd& tablet) {
    CSoakRun run;
    run.exit = tablet.exit;
    run.lastStatus = tablet.text;
    // The interrupt is said in its lines, as a run of one says it on standard error.
    run.errorText = tablet.messages + tablet.text;
    run.boundSeconds = 1.0;  // the time is the whole run's
    run.stateRead = tablet.stateRead;
    run.mode = tablet.mode;
    run.flashIsImage = tablet.flashIsImage;
    return run;
}

// What every run of several must hold: no crash, no hang, whole and ordered lines, each tablet's
// result true to its flash, the program's exit status 130 when some tablet ended interrupted (the
// user stopped the run), else that of the first tablet that failed (0 when none did). With `plan`,
// also each tablet's ending allowed by its own faults.
void JudgeBusCommon(const CSoakPlan* plan, const CBusRun& run, CSoakVerdict& verdict) {
    if (run.exit < 0) Add(verdict, ESoakFinding::Crash, "ended by a signal");
    if (run.exit == 124 || run.seconds > run.boundSeconds) {
        Add(verdict, ESoakFinding::Hang,
            "took " + std::to_string(run.seconds) + " s, bound " +
                std::to_string(run.boundSeconds));
    }
    for (const std::string& fault : run.faults) Add(verdict, ESoakFinding::WrongEnding, fault);
    if (run.resultSeen && run.resultExit != run.exit) {
        Add(verdict, ESoakFinding::WrongEnding,
            "exit " + std::to_string(run.exit) + " but the overall result says " +
                std::to_string(run.resultExit));
    }
    bool allResults = true;
    int firstFailure = kExitSuccess;
    bool interrupted = false;
    for (std::size_t k = 0; k < run.tablets.size(); ++k) {
        const CTabletEnd& tablet = run.tablets[k];
        const std::string port = "tablet " + PortOf(static_cast<std::uint32_t>(k + 1)) + ": ";
        const CFaultPlan* faults = plan != nullptr ? &plan->tablet[k] : nullptr;
        if (!tablet.resultSeen) {
            allResults = false;
            // No result to judge (the output was cut): its flash alone.
            if (run.exit == kExitSuccess && !(tablet.stateRead && tablet.flashIsImage &&
                                              tablet.mode == EVirtualTabletMode::Application)) {
                Add(verdict, ESoakFinding::FalseSuccess,
                    port + "exit 0 but the flash is not the image or the firmware not started");
            }
        } else {
            if (firstFailure == kExitSuccess) firstFailure = tablet.exit;
            interrupted = interrupted || tablet.exit == kExitInterrupted;
            CSoakVerdict own;
            JudgeCommon(TabletAsRun(tablet), own);
            if (faults != nullptr && tablet.exit >= 0 && !FaultsAllowExit(*faults, tablet.exit)) {
                Add(own, ESoakFinding::WrongEnding,
                    "exit " + std::to_string(tablet.exit) + " cannot come from its faults");
            }
            for (std::size_t i = 0; i < own.findings.size(); ++i)
                Add(verdict, own.findings[i], port + own.reasons[i]);
        }
        // A tablet without faults is not harmed by the others': it ends updated, unless the
        // whole run was interrupted.
        if (faults != nullptr && faults->faultFree && run.exit >= 0 && run.exit != 124 &&
            faults->hazard != ESoakHazard::EarlyQuit &&
            faults->hazard != ESoakHazard::QuitWhileBurning &&
            !(tablet.stateRead && tablet.flashIsImage &&
              tablet.mode == EVirtualTabletMode::Application)) {
            Add(verdict, ESoakFinding::WrongEnding,
                port + "a tablet without faults was not left with the image, started");
        }
    }
    if (allResults && interrupted && run.exit >= 0 && run.exit != kExitInterrupted) {
        Add(verdict, ESoakFinding::WrongEnding,
            "exit " + std::to_string(run.exit) + ", but a tablet ended interrupted");
    } else if (allResults && !interrupted && run.exit >= 0 && run.exit != firstFailure) {
        Add(verdict, ESoakFinding::WrongEnding,
            "exit " + std::to_string(run.exit) + ", but the first tablet that failed says " +
                std::to_string(firstFailure));
    }
    if (!allResults && plan != nullptr && run.exit >= 0 && run.exit != 124) {
        // Without the results, the exit status must still be one some tablet's faults allow.
        bool allowed = run.exit == kExitSuccess;
        for (const CFaultPlan& tablet : plan->tablet) {
            if (run.exit == kExitSuccess)
                allowed = allowed && FaultsAllowExit(tablet, run.exit);
            else
                allowed = allowed || FaultsAllowExit(tablet, run.exit);
        }
        if (!allowed) {
            Add(verdict, ESoakFinding::WrongEnding,
                "exit " + std::to_string(run.exit) + " cannot come from these faults");
        }
    }
}

}  // namespace

// A state folder that takes no file is found before anything is sent: exit 2 naming the state
// file, every tablet untouched (no state file written, as none was there).
static void JudgeUnwritableStateFolder(int exit, const std::string& errorText, bool anyStateWritten,
                                       CSoakVerdict& verdict) {
    if (exit != kExitUsage) {
        Add(verdict, ESoakFinding::WrongEnding,
            "exit " + std::to_string(exit) + " with an unwritable state folder, not 2");
    }
    if (errorText.find("cannot be saved") == std::string::npos) {
        Add(verdict, ESoakFinding::WrongEnding,
            "the unwritable state folder was not named: " + errorText);
    }
    if (anyStateWritten) {
        Add(verdict, ESoakFinding::WrongEnding,
            "a tablet was touched although the run was refused");
    }
}

CSoakVerdict JudgeFaultedBusRun(const CSoakPlan& plan, const CBusRun& run) {
    CSoakVerdict verdict;
    if (plan.hazard == ESoakHazard::UnwritableStateFolder) {
        bool written = false;
        for (const CTabletEnd& tablet : run.tablets) written = written || tablet.stateRead;
        JudgeUnwritableStateFolder(run.exit, run.errorText, written, verdict);
        return verdict;
    }
    JudgeBusCommon(&plan, run, verdict);
    return verdict;
}

CSoakVerdict JudgeRecoveryBusRun(const CBusRun& run) {
    CSoakVerdict verdict;
    JudgeBusCommon(nullptr, run, verdict);
    if (run.exit != kExitSuccess) {
        Add(verdict, ESoakFinding::Unrecoverable,
            "fault-free second run ended with exit " + std::to_string(run.exit));
    }
    for (std::size_t k = 0; k < run.tablets.size(); ++k) {
        const CTabletEnd& tablet = run.tablets[k];
        if (!(tablet.resultSeen && tablet.exit == kExitSuccess && tablet.flashIsImage)) {
            Add(verdict, ESoakFinding::Unrecoverable,
                "tablet " + PortOf(static_cast<std::uint32_t>(k + 1)) +
                    " not updated by the fault-free second run: exit " +
                    std::to_string(tablet.exit) + " '" + tablet.text + "'");
        }
    }
    return verdict;
}

CSoakVerdict JudgeFaultedRun(const CFaultPlan& plan, const CSoakRun& run) {
    CSoakVerdict verdict;
    if (plan.hazard == ESoakHazard::UnwritableStateFolder) {
        JudgeUnwritableStateFolder(run.exit, run.errorText, run.stateRead, verdict);
        return verdict;
    }
    JudgeCommon(run, verdict);
    if (run.exit >= 0 && run.exit != 124 && !FaultsAllowExit(plan, run.exit)) {
        Add(verdict, ESoakFinding::WrongEnding,
            "exit " + std::to_string(run.exit) + " cannot come from these faults");
    }
    return verdict;
}

CSoakVerdict JudgeUnprovenImageRun(const CSoakRun& run) {
    CSoakVerdict verdict;
    if (run.exit == kExitSuccess) {
        Add(verdict, ESoakFinding::FalseSuccess, "an image that cannot be proven ended exit 0");
    } else if (run.exit != kExitBadImage) {
        Add(verdict, ESoakFinding::WrongEnding,
            "exit " + std::to_string(run.exit) + " for an image that cannot be proven, not 8");
    }
    if (run.stateRead) {
        Add(verdict, ESoakFinding::WrongEnding,
            "the tablet was touched although the image was refused");
    }
    return verdict;
}

CSoakVerdict JudgeRecoveryRun(const CSoakRun& run) {
    CSoakVerdict verdict;
    JudgeCommon(run, verdict);
    if (run.exit != kExitSuccess) {
        Add(verdict, ESoakFinding::Unrecoverable,
            "fault-free second run ended with exit " + std::to_string(run.exit) + " '" +
                run.lastStatus + "'");
    }
    return verdict;
}

const char* FindingName(ESoakFinding finding) {
    switch (finding) {
        case ESoakFinding::FalseSuccess:
            return "false successes";
        case ESoakFinding::Crash:
            return "crashes";
        case ESoakFinding::Hang:
            return "hangs";
        case ESoakFinding::WrongEnding:
            return "wrong endings";
        case ESoakFinding::Unrecoverable:
            return "tablets left unrecoverable";
    }
    return "?";
}
