#include "app/cli/HeadlessUpdate.h"

#include <chrono>
#include <thread>
#include <utility>

#include "app/StatusTexts.h"
#include "app/cli/ConsoleView.h"
#include "app/cli/JsonView.h"
#include "base/Clock.h"
#include "system/InterruptRequest.h"

namespace {

std::unique_ptr<CHeadlessView> MakeView(std::FILE* out, std::FILE* err, EConsoleKind console,
                                        bool json) {
    if (json) return std::make_unique<CJsonView>(out);
    return std::make_unique<CConsoleView>(out, err, console);
}

// The endings after which RUN_APPLICATION is on its way to the tablet.
bool StartsFirmware(UpdateOutcome outcome) {
    return outcome == UpdateOutcome::Success || outcome == UpdateOutcome::FirmwareCurrent ||
           outcome == UpdateOutcome::FirmwareDiffers;
}

}  // namespace

CHeadlessUpdate::CHeadlessUpdate(IHidPlatform& platform, const ProductRecord& product,
                                 std::FILE* out, std::FILE* err, EConsoleKind console, bool json,
                                 IClock& clock)
    : CHeadlessUpdate(platform, product, MakeView(out, err, console, json), clock) {}

CHeadlessUpdate::CHeadlessUpdate(IHidPlatform& platform, const ProductRecord& product,
                                 std::unique_ptr<CHeadlessView> view, IClock& clock)
    : m_view(std::move(view)), m_session(platform, *m_view, &m_loop, clock) {
    Workflow().SetProducts({product});
}

UpdateOutcome CHeadlessUpdate::Run() {
    const UpdateOutcome outcome = RunUntilOutcome();
    Finish(outcome);
    return outcome;
}

UpdateOutcome CHeadlessUpdate::RunUntilOutcome() {
    CUpdateWorkflow& workflow = Workflow();
    workflow.OnOneKeyUpdate();
    (void)m_loop.Run(workflow, [this, &workflow] {
        m_session.CheckReplyBound();
        return workflow.Outcome() != UpdateOutcome::None || InterruptRequested();
    });
    if (workflow.Outcome() == UpdateOutcome::None) return UpdateOutcome::Interrupted;
    return workflow.Outcome();
}

void CHeadlessUpdate::Finish(UpdateOutcome outcome) {
    // These endings have queued RUN_APPLICATION: the tablet starts its firmware only once the
    // command has left, and the engine's destruction would stop the worker before that.
    if (StartsFirmware(outcome)) WaitForRunApplication();
    m_view->EndProgressLine();
    if (outcome == UpdateOutcome::Interrupted) {
        // What the tablet is left with is known before the update stops; it is said once nothing
        // more can be sent.
        const std::string advice = Workflow().AdviceNow(UpdateOutcome::Interrupted);
        Workflow().Shutdown();
        m_view->ShowWarning(Workflow().InterruptedText(), advice);
    }
}

void CHeadlessUpdate::WaitForRunApplication() {
    // RUN_APPLICATION is a single transmission: the engine counts it as 1 out of 1 once sent.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunApplicationGraceMs);
    while (std::chrono::steady_clock::now() < until) {
        std::int32_t done = 0;
        std::int32_t total = 0;
        Engine().GetProgress(done, total);
        if (total == 1 && done == 1) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
