// The headless face: reads the configuration, runs one update (or verification), maps its
// outcome to the exit status.

#include <cstdio>

#include "app/ExitStatus.h"
#include "app/ProductConfig.h"
#include "app/ProgramFaces.h"
#include "app/StatusTexts.h"
#include "app/cli/FaceReport.h"
#include "app/cli/HeadlessUpdate.h"
#include "app/cli/JsonLines.h"
#include "device/TabletInventory.h"
#include "system/ConsoleKind.h"
#include "system/InterruptRequest.h"

int RunCliFace(IHidPlatform& platform, const CFaceRequest& request) {
    ProductRecord product;
    if (LoadProductConfig(request.configPath, product) == ConfigStatus::Missing) {
        return ReportConfigMissing(request);
    }
    InstallInterruptHandlers();
    CHeadlessUpdate update(platform, product, stdout, stderr, StandardOutputKind(), request.json);
    update.Workflow().SetConfigPath(request.configPath);
    if (!request.imageName.empty()) {
        update.Workflow().SetImageFile(request.imageName, request.imageLines);
    }
    if (request.verify) {
        // Where the tablet is now decides whether it is switched and started again.
        const CTabletModel model = TabletModelOf(product);
        update.Workflow().SetVerifyOnly(
            FirstTabletInBootLoader(ListAttachedTablets(platform, {&model, 1}), 0));
    }
    const UpdateOutcome outcome = update.Run();
    const int status = ExitStatusOf(outcome);
    if (request.json) {
        const std::string text = outcome == UpdateOutcome::Interrupted
                                     ? std::string(kTextInterrupted)
                                     : update.Workflow().OutcomeText();
        WriteJsonResult(stdout, OutcomeName(outcome), status, text);
    }
    return status;
}
