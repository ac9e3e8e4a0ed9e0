#include "app/UpdateSession.h"

CUpdateSession::CUpdateSession(IHidPlatform& platform, IView& view, INotifyTarget* window,
                               IClock& clock)
    : m_device(platform),
      m_engine(m_device, clock),
      m_workflow(m_engine, view, window, m_hold),
      m_watchdog(clock) {}

CUpdateSession::~CUpdateSession() {
    // Runner, worker, device; the engine then waits for a worker that could not be stopped, and
    // the hold goes with the last member.
    m_workflow.Shutdown();
}

void CUpdateSession::OnTick() {
    m_workflow.OnTick();
    CheckReplyBound();
}

void CUpdateSession::CheckReplyBound() {
    // Only a step of the engine that this press awaits is watched: before the connection and
    // after the ending the engine's last command is history, not a wait.
    if (!m_workflow.AwaitingTablet()) {
        m_watchdog.Reset();
        return;
    }
    if (m_watchdog.Overdue(m_engine.PendingCommand())) m_workflow.OnReplyOverdue();
}
