// The headless face: reads the configuration, runs one update (or verification), or with --all
// one for every tablet attached, and maps the outcome to the exit status.

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/AppInfo.h"
#include "app/ExitStatus.h"
#include "app/ProductConfig.h"
#include "app/ProgramFaces.h"
#include "app/StatusTexts.h"
#include "app/cli/AllTablets.h"
#include "app/cli/ConsoleView.h"
#include "app/cli/FaceReport.h"
#include "app/cli/HeadlessRequest.h"
#include "app/cli/HeadlessUpdate.h"
#include "app/cli/JsonLines.h"
#include "app/cli/JsonView.h"
#include "device/TabletInventory.h"
#include "system/ConsoleKind.h"
#include "system/InterruptRequest.h"
#include "system/StandardOutputs.h"

namespace {

// Runs the update; the outcome and its text.
UpdateOutcome RunUpdate(IHidPlatform& platform, const CFaceRequest& request,
                        const ProductRecord& product, const CProductConfigRead& config,
                        std::string& text) {
    // Its lines go through the writers of standard output and error: a stalled reader never
    // holds up the loop.
    std::unique_ptr<CHeadlessView> view;
    if (request.json) {
        view = std::make_unique<CJsonView>(StandardOutputLines());
    } else {
        auto console = std::make_unique<CConsoleView>(StandardOutputLines(), StandardErrorLines(),
                                                      StandardOutputKind());
        console->SetConsoleColumns(&StandardOutputColumns);
        view = std::move(console);
    }
    CHeadlessUpdate update(platform, product, std::move(view));
    PrepareHeadlessUpdate(update, platform, request, product, config, request.devicePort);
    const UpdateOutcome outcome = update.Run();
    text = update.Workflow().EndingText(outcome);
    return outcome;
}

}  // namespace

int RunCliFace(IHidPlatform& platform, const CFaceRequest& request) {
    ProductRecord product;
    const CProductConfigRead config = ReadProductConfig(request.configPath, product);
    if (ConfigEndsTheProgram(config.status)) return ReportConfigUnusable(request, config);
    InstallInterruptHandlers();
    if (request.all) {
        const std::vector<std::string> ports = TabletPorts(platform, TabletModelOf(product));
        // With no tablet there is nothing to do at once: the plain run says so as always.
        if (!ports.empty()) return RunAllTablets(platform, request, product, config, ports);
    }
    std::string text;
    // The update (its engine and worker) is gone before the outputs are closed.
    const UpdateOutcome outcome = RunUpdate(platform, request, product, config, text);
    const int status = FinishOutputs(request, ExitStatusOf(outcome));
    if (request.json) {
        WriteJsonResult(StandardOutputLines(), OutcomeName(outcome), status, text,
                        outcome == UpdateOutcome::Interrupted);
    }
    return status;
}
