// The headless face: reads the configuration, runs one update (or verification), maps its
// outcome to the exit status.

#include <cstdio>

#include "app/AppInfo.h"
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

namespace {

// Runs the update; the outcome and its text.
UpdateOutcome RunUpdate(IHidPlatform& platform, const CFaceRequest& request,
                        const ProductRecord& product, const CProductConfigRead& config,
                        std::string& text) {
    CHeadlessUpdate update(platform, product, stdout, stderr, StandardOutputKind(), request.json);
    update.Workflow().SetConfigPath(request.configPath, NoRecordAdvice(request.configPath, config));
    if (!request.imageName.empty()) {
        update.Workflow().SetImageFile(request.imageName, request.imageLines);
    }
    update.Workflow().SetDevicePort(request.devicePort);
    if (request.verify) {
        // Where the tablet is now decides whether it is switched and started again: the one at
        // the --device port, else the first in port order, as the search will choose.
        const CTabletModel model = TabletModelOf(product);
        std::string port = request.devicePort;
        if (port.empty()) {
            const std::vector<std::string> ports = TabletPorts(platform, model);
            if (!ports.empty()) port = ports.front();
        }
        update.Workflow().SetVerifyOnly(
            TabletInBootLoader(ListAttachedTablets(platform, {&model, 1}), 0, port));
    }
    const UpdateOutcome outcome = update.Run();
    text = outcome == UpdateOutcome::Interrupted ? std::string(kTextInterrupted)
                                                 : update.Workflow().OutcomeText();
    return outcome;
}

}  // namespace

int RunCliFace(IHidPlatform& platform, const CFaceRequest& request) {
    ProductRecord product;
    const CProductConfigRead config = ReadProductConfig(request.configPath, product);
    if (ConfigEndsTheProgram(config.status)) return ReportConfigUnusable(request, config);
    InstallInterruptHandlers();
    std::string text;
    // The update (its engine and worker) is gone before the outputs are closed.
    const UpdateOutcome outcome = RunUpdate(platform, request, product, config, text);
    int status = ExitStatusOf(outcome);
    if (request.finishOutputs) {
        const COutputsReport outputs = request.finishOutputs();
        for (const std::string& problem : outputs.problems) {
            ReportMessage(request.json, problem, "");
        }
        // A lost state file must not pass as success.
        if (outputs.stateLost && status == kExitSuccess) status = kExitUsage;
    }
    if (request.json) WriteJsonResult(stdout, OutcomeName(outcome), status, text);
    return status;
}
