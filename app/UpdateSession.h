#pragma once
// CUpdateSession: everything the update of one tablet is made of, owned in one place: the hold
// on the tablet, the engine with its worker and device handles, the workflow with its press
// runner, and the watchdog that bounds every wait for a reply. Every face builds one per tablet
// the same way (the Qt window, the Win32 window, --cli and --verify, each tablet of --all) and
// drives it from its own loop: the engine's and the runner's notices go to Workflow(), the
// loop's tick to OnTick.
//
// Its end stops what it started, in order: the press runner (no step touches the device any
// more), the worker (no frame leaves after it), the device handles, and the hold last, so that
// no other program can take the tablet while anything of this update still talks to it. The
// members are declared in the reverse of that order, and the workflow's Shutdown does the first
// three before any member goes.
//
// Threads: built, driven and destroyed on the face's window thread (the console loop's for the
// headless faces).

#include "app/ReplyWatchdog.h"
#include "app/UpdateWorkflow.h"
#include "app/View.h"
#include "base/Clock.h"
#include "base/NotifyTarget.h"
#include "device/HidDevice.h"
#include "device/HidPlatform.h"
#include "protocol/BootEngine.h"
#include "system/TabletHold.h"

class CUpdateSession {
public:
    // `window`: where the worker, the press runner and the device layer post their notices.
    // `clock`: what the engine and the watchdog count time by.
    CUpdateSession(IHidPlatform& platform, IView& view, INotifyTarget* window,
                   IClock& clock = SystemClock());
    ~CUpdateSession();
    CUpdateSession(const CUpdateSession&) = delete;
    CUpdateSession& operator=(const CUpdateSession&) = delete;

    CUpdateWorkflow& Workflow() { return m_workflow; }
    CBootEngine& Engine() { return m_engine; }

    // The loop's tick (every kTickPeriodMs): the workflow's progress, and the watchdog's bound.
    void OnTick();
    // The watchdog alone: while the update waits for the tablet, a command that has lasted past
    // every try it has with no notice about it ends the update as that command's "No Response"
    // (CUpdateWorkflow::OnReplyOverdue). The console loop asks at every turn, the windows at
    // every tick.
    void CheckReplyBound();

private:
    CTabletHold m_hold;   // first made, last released
    CHidDevice m_device;  // the tablet's connection: closed after the engine's worker is gone
    CBootEngine m_engine;
    CUpdateWorkflow m_workflow;
    CReplyWatchdog m_watchdog;
};
