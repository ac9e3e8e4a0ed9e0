#pragma once
// CHeadlessUpdate: one update without a window (Mendrix --cli, --verify, each tablet of --all).
// The same update session as the window's, with a console view and a console loop on the
// calling thread standing in for the window and its message loop.

#include <cstdio>
#include <memory>

#include "app/ExitStatus.h"
#include "app/ProductRecord.h"
#include "app/UpdateSession.h"
#include "app/UpdateWorkflow.h"
#include "app/cli/ConsoleLoop.h"
#include "app/cli/HeadlessView.h"
#include "device/HidPlatform.h"
#include "protocol/BootEngine.h"
#include "system/ConsoleKind.h"

// How long the program waits, after the verdict, for RUN_APPLICATION to leave: the worker sends
// it within one pass (at most about 100 ms).
constexpr std::uint32_t kRunApplicationGraceMs = 500;

class CHeadlessUpdate {
public:
    // `json`: the view writes JSON lines to `out` (and nothing to `err`) instead of text.
    // `clock`: what the engine and the bound on its waits (CReplyWatchdog) count time by.
    CHeadlessUpdate(IHidPlatform& platform, const ProductRecord& product, std::FILE* out,
                    std::FILE* err, EConsoleKind console, bool json = false,
                    IClock& clock = SystemClock());
    // The same with a view of the caller's (one tablet's among several, say).
    CHeadlessUpdate(IHidPlatform& platform, const ProductRecord& product,
                    std::unique_ptr<CHeadlessView> view, IClock& clock = SystemClock());

    // Presses OneKeyUpdate and runs until the update has an outcome, or until an interrupt
    // request (system/InterruptRequest.h) ends it with UpdateOutcome::Interrupted. A step of
    // the engine that outlasts its tries (CReplyWatchdog) ends it as that command's "No
    // Response". After "Burn
    // success." it also waits until RUN_APPLICATION has gone out.
    UpdateOutcome Run();
    // The two halves of Run: press to outcome, and what follows the outcome.
    UpdateOutcome RunUntilOutcome();
    void Finish(UpdateOutcome outcome);

    CBootEngine& Engine() { return m_session.Engine(); }
    CUpdateWorkflow& Workflow() { return m_session.Workflow(); }

private:
    void WaitForRunApplication();

    // Declared in this order so that the session (and with it every thread that posts to the
    // loop or shows in the view) ends before the loop and the view.
    CConsoleLoop m_loop;
    std::unique_ptr<CHeadlessView> m_view;
    CUpdateSession m_session;
};
