// The tablet bench without a window, on a bus of virtual tablets: the list it gives the window,
// picking one, "Update all" with every tablet's session on its own threads (also under the
// sanitizers, which the Qt window's tests do not run under), a notice of a session let go, and
// closing during "Update all".

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RecordingView.h"
#include "WorkflowRig.h"
#include "app/StatusTexts.h"
#include "app/bench/TabletBench.h"
#include "tests/app/BenchTablets.h"

namespace {

using Clock = std::chrono::steady_clock;

// The window's side: its message queue (INotifyTarget), its list (IBenchView) and a loop that
// hands the queued notices to the bench and ticks it.
class BenchWindow final : public INotifyTarget, public IBenchView {
public:
    void PostBootNotice(const BootNotice& notice) override {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(notice);
        }
        m_posted.notify_one();
    }
    void PostDeviceChange(const DeviceChangeNotice&) override {}

    void ShowTablets(const std::vector<CBenchRow>& rows, int selected) override {
        m_rows = rows;
        m_selected = selected;
        ++m_shown;
    }
    void ShowTabletRow(int index, const CBenchRow& row) override {
        m_rows.at(static_cast<std::size_t>(index)) = row;
    }
    void EnableTabletChoice(bool enabled) override { m_choiceEnabled = enabled; }

    // Runs the loop until `done` holds or `bound` has passed; whether `done` held.
    bool RunUntil(CTabletBench& bench, const std::function<bool()>& done,
                  std::chrono::milliseconds bound = std::chrono::seconds(60)) {
        const Clock::time_point end = Clock::now() + bound;
        Clock::time_point nextTick = Clock::now();
        while (!done()) {
            const Clock::time_point now = Clock::now();
            if (now > end) return false;
            if (now >= nextTick) {
                bench.OnTick();
                nextTick = now + std::chrono::milliseconds(50);
                continue;
            }
            BootNotice notice;
            std::unique_lock lock(m_mutex);
            if (!m_posted.wait_until(lock, nextTick, [this] { return !m_queue.empty(); })) continue;
            notice = m_queue.front();
            m_queue.pop_front();
            lock.unlock();
            bench.OnWindowNotice(notice);
        }
        return true;
    }

    std::vector<CBenchRow> m_rows;
    int m_selected = -1;
    int m_shown = 0;
    bool m_choiceEnabled = true;

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<BootNotice> m_queue;
};

// A bench on a bus of tablets, its first listing in.
struct Bench {
    explicit Bench(std::vector<std::unique_ptr<CVirtualTabletPlatform>> tablets)
        : bus(std::move(tablets)), bench(bus, view, window, &window) {
        bench.SetProducts({ShippedProduct()});
        bench.Start();
        listed = window.RunUntil(bench, [this] { return bench.Listings() >= 1; });
    }
    bool RowsSay(const std::string& status) const {
        for (const CBenchRow& row : window.m_rows) {
            if (row.status != status) return false;
        }
        return !window.m_rows.empty();
    }
    bool UpdatingAllEnded() {
        return window.RunUntil(bench, [this] { return !bench.UpdatingAll(); });
    }

    CVirtualTabletBus bus;
    RecordingView view;
    BenchWindow window;
    CTabletBench bench;
    bool listed = false;
};

TEST(TabletBench, ListsSeveralTabletsAndNoneOfOne) {
    Bench one(BenchTablets(1));
    ASSERT_TRUE(one.listed);
    EXPECT_TRUE(one.window.m_rows.empty()) << "one tablet: the window as it is";
    Bench three(
        BenchTablets(3, [](std::size_t k, CVirtualTabletOptions& o) { o.startInBoot = k == 2; }));
    ASSERT_TRUE(three.listed);
    ASSERT_EQ(three.window.m_rows.size(), 3u);
    EXPECT_EQ(three.window.m_selected, 0);
    const char* modes[] = {"application", "application", "boot loader"};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(three.window.m_rows[k].port, CVirtualTabletBus::PortOf(k));
        EXPECT_EQ(three.window.m_rows[k].mode, modes[k]);
        EXPECT_EQ(three.window.m_rows[k].access, "yes");
    }
}

// The pick is the tablet's port: a listing without it (the tablet restarting, or pulled out a
// moment) shows the first row in its place, and the pick comes back with the tablet.
TEST(TabletBench, ThePickComesBackWithItsTablet) {
    Bench b(BenchTablets(3));
    ASSERT_TRUE(b.listed);
    b.bench.OnSelect(1);
    b.bus.Tablet(1).Unplug();
    ASSERT_TRUE(b.window.RunUntil(b.bench, [&] { return b.window.m_rows.size() == 2; }));
    EXPECT_EQ(b.window.m_selected, 0);
    b.bus.Tablet(1).PlugIn();
    ASSERT_TRUE(b.window.RunUntil(b.bench, [&] { return b.window.m_rows.size() == 3; }));
    EXPECT_EQ(b.window.m_selected, 1);
    EXPECT_EQ(b.bench.Selected(), 1);
    // Pressed while the first row stood in, the pick is the first row's tablet from then on.
    b.bus.Tablet(1).Unplug();
    ASSERT_TRUE(b.window.RunUntil(b.bench, [&] { return b.window.m_rows.size() == 2; }));
    b.bench.OnOneKeyUpdate();
    ASSERT_TRUE(b.window.RunUntil(b.bench, [&] { return b.view.Status() == kTextBurnSuccess; }));
    b.bus.Tablet(1).PlugIn();
    ASSERT_TRUE(b.window.RunUntil(b.bench, [&] {
        return b.window.m_rows.size() == 3 && b.window.m_rows[0].mode == "application";
    }));
    EXPECT_EQ(b.window.m_selected, 0);
}

// While its update writes it, a tablet's row says it is in its boot loader, though the list is
// read again only once the update has ended; then it says where the tablet is.
TEST(TabletBench, TheModeFollowsTheTabletIntoItsBootLoader) {
    Bench b(BenchTablets(2, [](std::size_t, CVirtualTabletOptions& o) { o.programMs = 5; }));
    ASSERT_TRUE(b.listed);
    ASSERT_EQ(b.window.m_rows.size(), 2u);
    b.bench.OnSelect(1);
    b.bench.OnOneKeyUpdate();
    ASSERT_TRUE(b.window.RunUntil(b.bench, [&] { return b.bench.WritingTablet(); }));
    ASSERT_TRUE(b.window.RunUntil(b.bench, [&] {
        return b.bench.Workflow().Phase() == EUpdatePhase::Program && b.bench.Listings() == 1;
    }));
    EXPECT_EQ(b.window.m_rows[1].mode, "boot loader");
    EXPECT_EQ(b.window.m_rows[0].mode, "application");
    ASSERT_TRUE(b.window.RunUntil(b.bench, [&] {
        return b.view.Status() == kTextBurnSuccess && b.bench.Listings() > 1 &&
               b.window.m_rows.size() == 2 && b.window.m_rows[1].mode == "application";
    }));
    EXPECT_EQ(b.window.m_selected, 1);
}

TEST(TabletBench, UpdateAllWritesEveryTabletEachByItsOwnSession) {
    Bench b(BenchTablets(3));
    ASSERT_TRUE(b.listed);
    b.bench.OnUpdateAll();
    EXPECT_TRUE(b.bench.UpdatingAll());
    EXPECT_FALSE(b.window.m_choiceEnabled);
    EXPECT_EQ(b.view.Status(), UpdatingAllText(3));
    ASSERT_TRUE(b.UpdatingAllEnded());
    EXPECT_TRUE(b.RowsSay(kTextBurnSuccess));
    EXPECT_EQ(b.view.Status(), "3 of 3 tablets updated (Burn success.).");
    EXPECT_TRUE(b.view.Of("warning").empty()) << "all well: no box";
    EXPECT_TRUE(b.window.m_choiceEnabled);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_GT(b.bus.Tablet(k).Stats().programFrames, 0u) << "tablet " << k + 1;
        ASSERT_NE(b.bench.RowWorkflow(k), nullptr);
        EXPECT_EQ(b.bench.RowWorkflow(k)->ChosenPort(), CVirtualTabletBus::PortOf(k));
    }
    // Each tablet starts its firmware and the list shows it back in application mode.
    EXPECT_TRUE(b.window.RunUntil(b.bench, [&] {
        for (const CBenchRow& row : b.window.m_rows) {
            if (row.mode != "application" || !row.activity.empty()) return false;
        }
        return true;
    }));
}

TEST(TabletBench, ThePickedTabletAloneAndAFailureOfAllSaidInOneBox) {
    Bench b(BenchTablets(3, [](std::size_t k, CVirtualTabletOptions& o) { o.badCrc = k == 0; }));
    ASSERT_TRUE(b.listed);
    b.bench.OnSelect(2);
    b.bench.OnOneKeyUpdate();
    EXPECT_FALSE(b.window.m_choiceEnabled);
    b.bench.OnUpdateAll();  // ignored while a tablet is updated
    EXPECT_FALSE(b.bench.UpdatingAll());
    ASSERT_TRUE(b.window.RunUntil(b.bench, [&] { return b.view.Status() == kTextBurnSuccess; }));
    EXPECT_EQ(b.bus.Tablet(0).Stats().reportsWritten, 0u);
    EXPECT_EQ(b.bus.Tablet(1).Stats().reportsWritten, 0u);
    EXPECT_TRUE(b.view.Of("note").empty() || b.view.Of("note").back().empty());
    EXPECT_TRUE(b.window.RunUntil(b.bench, [&] { return b.window.m_choiceEnabled; }));

    b.bench.OnUpdateAll();
    ASSERT_TRUE(b.UpdatingAllEnded());
    EXPECT_EQ(b.view.Status(), "2 of 3 tablets updated (Burn success.).");
    ASSERT_EQ(b.view.Of("warning").size(), 1u);
    EXPECT_EQ(b.view.LastDetail().rfind("Port 1-1: " + std::string(kTextVerificationFailed), 0), 0u)
        << b.view.LastDetail();
    EXPECT_EQ(b.window.m_rows[0].status, kTextVerificationFailed);
}

// "No Response" for one tablet of "Update all", then its late answer: the others ending do not
// end "Update all" while that tablet is written again, and the summary counts its ending.
TEST(TabletBench, TheSummaryWaitsForATabletCarriedOnByALateAnswer) {
    // Tablet 2's erase is answered (late, after the window's "No Response") while tablet 1
    // still erases; tablet 1 then ends while tablet 2 is written again.
    Bench b(BenchTablets(2, [](std::size_t k, CVirtualTabletOptions& o) {
        o.eraseMs = k == 0 ? 3000 : 500;
        if (k == 1) o.programMs = 4;
    }));
    ASSERT_TRUE(b.listed);
    b.bench.OnUpdateAll();
    CUpdateWorkflow* late = b.bench.RowWorkflow(1);
    ASSERT_NE(late, nullptr);
    ASSERT_TRUE(b.window.RunUntil(b.bench, [&] { return late->Phase() == EUpdatePhase::Erase; }));
    // The window's "No Response" for the erase, as after its three tries.
    late->OnBootNoReply(ERASE_FLASH);
    ASSERT_EQ(late->Outcome(), UpdateOutcome::NoResponse);
    bool writtenAgain = false;
    bool endedWhileWritten = false;
    ASSERT_TRUE(b.window.RunUntil(b.bench, [&] {
        if (late->WritingTablet()) {
            writtenAgain = true;
            endedWhileWritten = endedWhileWritten || !b.bench.UpdatingAll();
        }
        return !b.bench.UpdatingAll() && late->Outcome() != UpdateOutcome::NoResponse;
    }));
    EXPECT_TRUE(writtenAgain) << "the late answer did not carry the update on";
    EXPECT_FALSE(endedWhileWritten);
    EXPECT_EQ(b.view.Status(), "2 of 2 tablets updated (Burn success.).");
    EXPECT_TRUE(b.view.Of("warning").empty()) << b.view.LastDetail();
    EXPECT_TRUE(b.RowsSay(kTextBurnSuccess));
}

// The late answer comes after "Update all" has summed up without that tablet: it runs again,
// the list and the buttons take no clicks, and it sums up again at that tablet's ending.
TEST(TabletBench, ALateAnswerAfterTheSummaryRunsUpdateAllAgain) {
    Bench b(BenchTablets(2, [](std::size_t k, CVirtualTabletOptions& o) {
        if (k == 1) o.eraseMs = 5000;
    }));
    ASSERT_TRUE(b.listed);
    b.bench.OnUpdateAll();
    CUpdateWorkflow* first = b.bench.RowWorkflow(0);
    CUpdateWorkflow* late = b.bench.RowWorkflow(1);
    ASSERT_TRUE(first != nullptr && late != nullptr);
    ASSERT_TRUE(b.window.RunUntil(b.bench, [&] {
        return first->Outcome() != UpdateOutcome::None && late->Phase() == EUpdatePhase::Erase;
    }));
    late->OnBootNoReply(ERASE_FLASH);
    ASSERT_TRUE(b.window.RunUntil(b.bench, [&] { return !b.bench.UpdatingAll(); }));
    EXPECT_EQ(b.view.Of("warning"), Strings{"1 of 2 tablets updated (Burn success.)."});
    ASSERT_TRUE(b.window.RunUntil(b.bench, [&] { return late->WritingTablet(); }));
    EXPECT_TRUE(b.bench.UpdatingAll());
    EXPECT_FALSE(b.window.m_choiceEnabled);
    EXPECT_EQ(b.view.Of("button").back(), "0");
    ASSERT_TRUE(b.window.RunUntil(b.bench, [&] { return !b.bench.UpdatingAll(); }));
    EXPECT_EQ(b.view.Status(), "2 of 2 tablets updated (Burn success.).");
    EXPECT_EQ(b.view.Of("warning").size(), 1u) << "all well at last: no second box";
}

// Closing while every tablet is written: each session stops in order, one box says what each
// tablet is left with, and no tablet's firmware is started.
TEST(TabletBench, AbandonStopsEveryRunningSession) {
    Bench b(BenchTablets(3, [](std::size_t, CVirtualTabletOptions& o) { o.programMs = 20; }));
    ASSERT_TRUE(b.listed);
    b.bench.OnUpdateAll();
    ASSERT_TRUE(b.window.RunUntil(b.bench, [&] { return b.bench.WritingTablet(); }));
    b.bench.Abandon();
    EXPECT_FALSE(b.bench.WritingTablet());
    EXPECT_FALSE(b.bench.UpdatingAll());
    ASSERT_EQ(b.view.Of("warning"), Strings{kTextInterrupted});
    for (const char* port : {"Port 1-1: ", "Port 1-2: ", "Port 1-3: "}) {
        EXPECT_NE(b.view.LastDetail().find(port), std::string::npos) << b.view.LastDetail();
    }
    // No worker is left: once each tablet has done what it had received, it waits in its boot
    // loader, its firmware not started.
    for (std::size_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(b.bus.Tablet(k).WaitUntilSettled(std::chrono::seconds(10)));
        EXPECT_EQ(b.bus.Tablet(k).Mode(), EVirtualTabletMode::BootLoader) << "tablet " << k + 1;
    }
}

}  // namespace
