/*
 * Turns the way an update ended, and what was known at that moment, into one text with the user's
 * next step. AdviceFor switches on the outcome. Where an outcome has several causes, it tests the
 * context's fields one after another and the first match wins, so the order of those tests decides
 * the result. The helpers build the texts that quote device nodes, reasons or the configuration
 * path. The context is only read, and nothing is kept here between calls.
 */
#include "app/Advice.h"

#include "app/StatusTexts.h"
#include "device/RealBus.h"

namespace {

// Takes the list by value because it may have to end it with a newline: "/dev/hidraw3" needs one
// so that the remedy starts on its own line, while an empty list adds no blank line.
std::string DeniedAdvice(std::string paths) {
    if (!paths.empty() && paths.back() != '\n') paths += '\n';
    const CDeniedAccessAdvice advice = DeniedAccessAdvice();
    return std::string(advice.heading) + "\n" + paths + advice.remedy;
}

// Expects switchError to be set, as AdviceFor checks first. Missing rights get the access remedy
// for the one node concerned; for any other error, plugging in again is the advice.
std::string SwitchNotSentAdvice(const CAdviceContext& context) {
    const std::string why =
        "The boot-loader switch request could not be sent: " + context.switchNode + ": " +
        context.switchReason + ". The tablet was not touched.";
    if (context.switchError == HidOpenError::Denied) {
        return why + "\n" + DeniedAdvice(context.switchNode);
    }
    return why + " Unplug the tablet, plug it in again and try again.";
}

// The fallback is worded to fit in the middle of a sentence, as both callers put the result there.
std::string ConfigFile(const CAdviceContext& context) {
    return context.configPath.empty() ? std::string("configRepairer.ini beside Mendrix")
                                      : context.configPath;
}

}  // namespace

std::string AdviceFor(UpdateOutcome outcome, const CAdviceContext& context) {
    switch (outcome) {
        case UpdateOutcome::None:
        case UpdateOutcome::Success:
            return {};
        case UpdateOutcome::NoDevice:
            // Without a record the search was for no tablet at all: plugging in cannot help.
            if (!context.configProblem.empty()) return context.configProblem;
            // A node that could not be opened shows that something was found, so the rights come
            // before the advice to plug in.
            if (!context.deniedPaths.empty()) return DeniedAdvice(context.deniedPaths);
            return "No tablet was found. Plug the tablet into a USB port (check the cable and try "
                   "another port), make sure the stylus moves the cursor, then try again.";
        case UpdateOutcome::NoBootLoader:
            if (context.bootLoaderUntold) return kAdviceBootLoaderUntold;
            // None also covers a request that did leave. Only then do the denied nodes and the
            // general text below apply.
            if (context.switchError != HidOpenError::None) return SwitchNotSentAdvice(context);
            if (!context.deniedPaths.empty()) return DeniedAdvice(context.deniedPaths);
            return "The tablet did not come back in its boot loader; its firmware was not "
                   "touched. Unplug the tablet, plug it in again and try again. If it happens "
                   "again, check that the fourth to sixth numbers in " +
                   ConfigFile(context) + " name this tablet's boot loader.";
        case UpdateOutcome::NoImage:
            // A named file means the user's own image could not be read; without one, the built-in
            // images have none for this model.
            if (!context.imageFile.empty()) {
                return "Mendrix could not read " + context.imageFile +
                       ". Check the file's name and rights. Nothing was sent to the tablet.";
            }
            return "This Mendrix carries no firmware for the tablet model named by the first three "
                   "numbers in " +
                   ConfigFile(context) +
                   ". Check that file, or use the Mendrix made for this tablet. Nothing was sent "
                   "to the tablet.";
        case UpdateOutcome::BadImage:
            // Must stay first: both texts below say that the tablet was not touched.
            if (context.tabletTouched) return kAdviceRunAgainBeforeUnplugging;
            if (!context.imageFile.empty()) {
                return "Use an Intel HEX image made for this tablet: " + context.imageFile +
                       " is not one. The tablet was not touched.";
            }
            return "This copy of Mendrix carries a damaged firmware image: install Mendrix again. "
                   "The tablet was not touched.";
        case UpdateOutcome::NoResponse:
            // Tested from the latest stage backwards. A run with both imageWritten and
            // tabletTouched set must get the advice about the missing check, not the one for a
            // half-written flash.
            if (context.imageWritten) return kAdviceCheckNotAnswered;
            if (context.tabletTouched) return kAdviceNoResponseWhileUpdating;
            if (context.verifying) {
                return "The tablet's boot loader did not answer; nothing was erased or written. "
                       "Unplug the tablet, plug it in again and run Mendrix --verify again.";
            }
            return "The tablet's boot loader did not answer; nothing was erased. Unplug the "
                   "tablet, plug it in again and run Mendrix again.";
        case UpdateOutcome::VerificationFailed:
            return kAdviceVerificationFailed;
        case UpdateOutcome::Unplugged:
            return kAdvicePlugInAndRunAgain;
        case UpdateOutcome::Interrupted:
            // The same order as for NoResponse: a complete image first, then a run that only
            // reads, and last whether the erase had been queued.
            if (context.imageWritten) return kAdviceInterruptedBeforeCheck;
            if (context.verifying) return kAdviceVerificationInterrupted;
            return context.tabletTouched ? kAdviceInterruptedWhileUpdating
                                         : kAdviceInterruptedBeforeErase;
        case UpdateOutcome::FirmwareCurrent:
            return {};
        case UpdateOutcome::FirmwareDiffers:
            return "Run Mendrix without --verify to write the image to the tablet.";
        case UpdateOutcome::TabletHeld:
            // A lock file is named only when the hold itself failed. With an empty name the
            // outcome means that another program has the tablet, which is the text after this
            // block.
            if (const CHoldFailure& failure = context.holdFailure; !failure.lockFile.empty()) {
                if (failure.foreign) {
                    return "Nothing was sent to the tablet. Once no update of a tablet runs on "
                           "this machine, remove " +
                           failure.lockFile +
                           " (it may take its owner or root), then run Mendrix again.";
                }
                // Cuts the file name off to leave its folder: "/dev/shm/a.lock" gives "/dev/shm".
                const std::string folder = failure.lockFile.substr(0, failure.lockFile.rfind('/'));
                return "Nothing was sent to the tablet: without its lock file another copy of "
                       "Mendrix, in a network namespace of its own, could update it at the same "
                       "time. Make " +
                       folder + " writable with room for a file, then run Mendrix again.";
            }
            return "Another program is updating this tablet" +
                   (context.holder.empty() ? std::string() : " (" + context.holder + ")") +
                   ", and one update at a time is all a tablet can take: nothing was sent to it. "
                   "Wait until that update has finished, then run Mendrix again if it is still "
                   "needed. Do not unplug the tablet meanwhile.";
        case UpdateOutcome::LeftInBootLoader:
            return "The tablet was found in its boot loader and was left there: its firmware is "
                   "not running. Run Mendrix without --verify to write and start the firmware.";
    }
    // The switch has no default, so a compiler that warns of unhandled enumerators can point out a
    // new outcome. A value without a case gets no advice.
    return {};
}
