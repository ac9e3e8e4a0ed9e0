#pragma once
// Stands in for the window's event loop in tests of the update workflow: hands the results that
// the workflow's press runner queued to the workflow, one wake notice (BootNoticeKind::Wake) at a
// time, in order.
// The engine's own notices are left to the test. Each wait for a result is bounded.

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

#include "app/UpdateWorkflow.h"
#include "tests/mock/RecordingNotifyTarget.h"

class CPressPump {
public:
    CPressPump(CUpdateWorkflow& workflow, RecordingNotifyTarget& target)
        : m_workflow(workflow), m_target(target) {}

    // Hands over the next result; false when none came within the bound (generous: a search
    // through wine's layers on a loaded machine has been seen to take more than 10 s).
    bool DeliverNext(std::chrono::milliseconds bound = std::chrono::seconds(30)) {
        if (!m_target.WaitUntil(
                [this](const std::vector<BootNotice>& n) { return Count(n) > m_delivered; },
                bound)) {
            return false;
        }
        std::size_t seen = 0;
        for (const BootNotice& notice : m_target.Boot()) {
            if (notice.kind != BootNoticeKind::Wake || seen++ != m_delivered) continue;
            ++m_delivered;
            m_workflow.OnBootNotice(notice);
            return true;
        }
        return false;
    }
    // Hands over results until `done` holds; false when the results stopped coming first.
    bool Until(const std::function<bool()>& done) {
        while (!done()) {
            if (!DeliverNext()) return false;
        }
        return true;
    }
    // Hands over results until the press needs its runner no more.
    bool Settle() {
        return Until([this] { return !m_workflow.StepRunning(); });
    }
    // Presses the button and settles the press.
    bool Press() {
        m_workflow.OnOneKeyUpdate();
        return Settle();
    }

private:
    static std::size_t Count(const std::vector<BootNotice>& notices) {
        std::size_t n = 0;
        for (const BootNotice& notice : notices) n += notice.kind == BootNoticeKind::Wake ? 1 : 0;
        return n;
    }

    CUpdateWorkflow& m_workflow;
    RecordingNotifyTarget& m_target;
    std::size_t m_delivered = 0;
};
