#include "app/Advice.h"

#include "app/StatusTexts.h"
#include "device/RealBus.h"

namespace {

std::string DeniedAdvice(std::string paths) {
    if (!paths.empty() && paths.back() != '\n') paths += '\n';
    const CDeniedAccessAdvice advice = DeniedAccessAdvice();
    return std::string(advice.heading) + "\n" + paths + advice.remedy;
}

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
            if (!context.deniedPaths.empty()) return DeniedAdvice(context.deniedPaths);
            return "No tablet was found. Plug the tablet into a USB port (check the cable and try "
                   "another port), make sure the stylus moves the cursor, then try again.";
        case UpdateOutcome::NoBootLoader:
            if (!context.deniedPaths.empty()) return DeniedAdvice(context.deniedPaths);
            return "The tablet did not come back in its boot loader; its firmware was not "
                   "touched. Unplug the tablet, plug it in again and try again. If it happens "
                   "again, check that the fourth to sixth numbers in " +
                   ConfigFile(context) + " name this tablet's boot loader.";
        case UpdateOutcome::NoImage:
            return "This Mendrix carries no firmware for the tablet model named by the first three "
                   "numbers in " +
                   ConfigFile(context) +
                   ". Check that file, or use the Mendrix made for this tablet. Nothing was sent "
                   "to the tablet.";
        case UpdateOutcome::BadImage:
            if (context.tabletTouched) return kAdviceRunAgainBeforeUnplugging;
            return "This copy of Mendrix carries a damaged firmware image: install Mendrix again. "
                   "The tablet was not touched.";
        case UpdateOutcome::NoResponse:
            if (context.tabletTouched) return kAdviceNoResponseWhileUpdating;
            return "The tablet's boot loader did not answer; nothing was erased. Unplug the "
                   "tablet, plug it in again and run Mendrix again.";
        case UpdateOutcome::VerificationFailed:
            return kAdviceVerificationFailed;
        case UpdateOutcome::Unplugged:
            return kAdvicePlugInAndRunAgain;
        case UpdateOutcome::Interrupted:
            return context.tabletTouched ? kAdviceInterruptedWhileUpdating
                                         : kAdviceInterruptedBeforeErase;
    }
    return {};
}
