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
    ending.text = ending.outcome == UpdateOutcome::Interrupted ? std::string(kTextInterrupted)
                                                               : update.Workflow().OutcomeText();
    ending.exitStatus = ExitStatusOf(ending.outcome);
    return ending;
}

// "1 tablet", "3 tablets".
std::string Tablets(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " tablet" : " tablets");
}

void PrintSummary(const std::vector<CTabletEnding>& endings, ILineOutput& out) {
    std::string lines = "Summary of " + Tablets(endings.size()) + ":\n";
    for (const CTabletEnding& ending : endings) {
        lines += "  port " + ending.port + ": " + ending.text + "\n";
    }
    out.Write(std::move(lines), ELineKind::Final);
}

// The first ending, in port order, that is not a success; null when all are.
const CTabletEnding* FirstFailure(const std::vector<CTabletEnding>& endings) {
    const auto failed = std::find_if(endings.begin(), endings.end(), [](const CTabletEnding& e) {
        return e.exitStatus != kExitSuccess;
    });
    return failed == endings.end() ? nullptr : &*failed;
}

}  // namespace

int CombinedExitStatus(const std::vector<CTabletEnding>& endings) {
    const CTabletEnding* failure = FirstFailure(endings);
    return failure == nullptr ? kExitSuccess : failure->exitStatus;
}

std::string SummaryText(const std::vector<CTabletEnding>& endings, bool verify) {
    const auto well = std::count_if(endings.begin(), endings.end(), [](const CTabletEnding& e) {
        return e.exitStatus == kExitSuccess;
    });
    std::string text =
        std::to_string(well) + " of " + Tablets(endings.size()) +
        (verify ? (well == 1 ? " holds the image's firmware." : " hold the image's firmware.")
                : " updated (Burn success.).");
    if (const CTabletEnding* failure = FirstFailure(endings)) {
        text += " First to fail: port " + failure->port + ": " + failure->text;
    }
    return text;
}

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
        // The outcome of the first failure, else the one all share.
        const CTabletEnding* failure = FirstFailure(endings);
        const UpdateOutcome overall = (failure != nullptr ? *failure : endings.front()).outcome;
        WriteJsonResult(out, OutcomeName(overall), status, summary);
    } else {
        PrintSummary(endings, out);
    }
    return status;
}
