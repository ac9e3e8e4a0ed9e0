#include "app/ReplyWatchdog.h"

bool CReplyWatchdog::Overdue(const CPendingCommand& pending) {
    const std::uint32_t now = m_clock.NowMs();
    if (pending.code == 0) return false;
    if (!m_watching || pending.serial != m_serial) {
        // A new frame: the step before it ended in time.
        m_watching = true;
        m_serial = pending.serial;
        m_since = now;
        return false;
    }
    return now - m_since > ReplyBoundMs(pending.tries, pending.timeoutMs);
}
