#include "app/cli/AllTablets.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <utility>

#include "app/StatusTexts.h"
#include "app/cli/ConsoleView.h"
#include "app/cli/FaceReport.h"
#include "app/cli/HeadlessRequest.h"
#include "app/cli/HeadlessUpdate.h"
#include "app/cli/JsonLines.h"
#include "app/cli/JsonView.h"
#include "device/SharedHidPlatform.h"
#include "system/ConsoleKind.h"

namespace {

std::unique_ptr<CHeadlessView> TabletView(const CFaceRequest& request, const std::string& port,
                                          ILineOutput& out, ILineOutput& err) {
    if (request.json) return std::make_unique<CJsonView>(out, port);
    return std::make_unique<CConsoleView>(out, err, StandardOutputKind(), "[" + port + "] ");
}

// One tablet's update from press to ending, on its own thread.
CTabletEnding UpdateOneTablet(IHidPlatform& platform, const CFaceRequest& request,
                              const ProductRecord& product, const CProductConfigRead& config,
                              const std::string& port, std::shared_ptr<const CFirmwareImage> image,
                              ILineOutput& out, ILineOutput& err) {
    CHeadlessUpdate update(platform, product, TabletView(request, port, out, err));
    PrepareHeadlessUpdate(update, platform, request, product, config, port, std::move(image));
    CTabletEnding ending;
    ending.port = port;
    ending.outcome = update.Run();
    ending.text = update.Workflow().EndingText(ending.outcome);
    ending.exitStatus = ExitStatusOf(ending.outcome);
    return ending;
}

void PrintSummary(const std::vector<CTabletEnding>& endings, ILineOutput& out) {
    std::string lines = "Summary of " + TabletCountText(endings.size()) + ":\n";
    for (const CTabletEnding& ending : endings) {
        lines += "  port " + ending.port + ": " + ending.text + "\n";
    }
    out.Write(std::move(lines), ELineKind::Final);
}

}  // namespace

int RunAllTablets(IHidPlatform& platform, const CFaceRequest& request, const ProductRecord& product,
                  const CProductConfigRead& config, const std::vector<std::string>& ports,
                  ILineOutput& out, ILineOutput& err) {
    std::vector<CTabletEnding> endings(ports.size());
    {
        // Every update sees the device notices of the one bus.
        CSharedHidPlatform shared(platform);
        // One image for all, read once: each update reads it, none changes it.
        const std::shared_ptr<const CFirmwareImage> image = SharedImage(request, product);
        std::vector<std::unique_ptr<IHidPlatform>> clients;
        for (std::size_t i = 0; i < ports.size(); ++i) clients.push_back(shared.NewClient());
        std::vector<std::thread> threads;
        threads.reserve(ports.size());
        for (std::size_t i = 0; i < ports.size(); ++i) {
            threads.emplace_back([&, i] {
                endings[i] = UpdateOneTablet(*clients[i], request, product, config, ports[i], image,
                                             out, err);
            });
        }
        // An interrupt request reaches every update's loop: each ends in order by itself.
        for (std::thread& thread : threads) thread.join();
    }
    // Every update (engine and worker) is gone before the outputs are closed.
    const int status = FinishOutputs(request, CombinedExitStatus(endings), true);
    const std::string summary = SummaryText(endings, request.verify);
    if (request.json) {
        for (const CTabletEnding& ending : endings) {
            WriteJsonTabletResult(out, ending.port, OutcomeName(ending.outcome), ending.exitStatus,
                                  ending.text);
        }
        // The outcome of the first failure, else the one all share; a run the user stopped is
        // "interrupted", as its exit status says, whatever failed before.
        const auto failure =
            std::find_if(endings.begin(), endings.end(),
                         [](const CTabletEnding& e) { return e.exitStatus != kExitSuccess; });
        const bool interrupted = RunInterrupted(endings);
        const UpdateOutcome overall =
            interrupted ? UpdateOutcome::Interrupted
                        : (failure != endings.end() ? *failure : endings.front()).outcome;
        WriteJsonResult(out, OutcomeName(overall), status, summary, interrupted);
    } else {
        PrintSummary(endings, out);
    }
    return status;
}
