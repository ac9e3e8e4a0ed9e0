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
    : m_view(std::move(view)),
      m_engine(platform, clock),
      m_workflow(m_engine, *m_view, &m_loop),
      m_watchdog(clock) {
    m_workflow.SetProducts({product});
}

UpdateOutcome CHeadlessUpdate::Run() {
    const UpdateOutcome outcome = RunUntilOutcome();
    Finish(outcome);
    return outcome;
}

UpdateOutcome CHeadlessUpdate::RunUntilOutcome() {
    m_workflow.OnOneKeyUpdate();
    (void)m_loop.Run(m_workflow, [this] {
        if (m_workflow.Outcome() == UpdateOutcome::None &&
            m_watchdog.Overdue(m_engine.PendingCommand())) {
            m_workflow.OnReplyOverdue();
        }
        return m_workflow.Outcome() != UpdateOutcome::None || InterruptRequested();
    });
    if (m_workflow.Outcome() == UpdateOutcome::None) return UpdateOutcome::Interrupted;
    return m_workflow.Outcome();
}

void CHeadlessUpdate::Finish(UpdateOutcome outcome) {
    // These endings have queued RUN_APPLICATION: the tablet starts its firmware only once the
    // command has left, and the engine's destruction would stop the worker before that.
    if (StartsFirmware(outcome)) WaitForRunApplication();
    m_view->EndProgressLine();
    if (outcome == UpdateOutcome::Interrupted) {
        // Nothing more is sent; say what the tablet is left with.
        m_view->ShowWarning(kTextInterrupted, m_workflow.AdviceNow(UpdateOutcome::Interrupted));
    }
}

void CHeadlessUpdate::WaitForRunApplication() {
    // RUN_APPLICATION is a single transmission: the engine counts it as 1 out of 1 once sent.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunApplicationGraceMs);
    while (std::chrono::steady_clock::now() < until) {
        std::int32_t done = 0;
        std::int32_t total = 0;
        m_engine.GetProgress(done, total);
        if (total == 1 && done == 1) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
