// The Qt window with several virtual tablets on one bus, as on a repair bench, driven by clicks:
// the list of tablets, picking one, "Update all", a tablet leaving meanwhile, the list following
// tablets plugged in and out, and the question on closing that follows the update.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QtWindowParts.h"
#include "app/ControlIds.h"
#include "app/StatusTexts.h"
#include "app/qt/PindrelDlg.h"
#include "image/HexAddress.h"
#include "system/InterruptRequest.h"
#include "tests/app/BenchTablets.h"
#include "tests/app/ImageFlash.h"

namespace {

constexpr int kUpdateLimitMs = 60000;
constexpr int kListLimitMs = 10000;

// The window on a bus of `count` tablets, shown, with its first listing of them in.
struct BenchWindow {
    explicit BenchWindow(std::size_t count, const TuneTablet& tune = {})
        : bus(BenchTablets(count, tune)), dialog(bus, SystemClock(), config.Path()) {
        initialised = dialog.Initialise();
        dialog.show();
        listed = QTest::qWaitFor([&] { return dialog.Bench().Listings() >= 1; }, kListLimitMs);
    }
    QTreeWidget* List() const { return static_cast<QTreeWidget*>(dialog.Control(IDC_TABLETLIST)); }
    QPushButton* Button(int id) const { return static_cast<QPushButton*>(dialog.Control(id)); }
    std::string Status() const {
        return static_cast<QLabel*>(dialog.Control(IDC_STATUS))->text().toStdString();
    }
    std::string Cell(int row, int column) const {
        const QTreeWidgetItem* item = List()->topLevelItem(row);
        return item == nullptr ? "(no row)" : item->text(column).toStdString();
    }
    void ClickRow(int row) {
        const QRect r = List()->visualItemRect(List()->topLevelItem(row));
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, r.center());
    }
    void Click(int id) { QTest::mouseClick(Button(id), Qt::LeftButton); }
    // Every row's status is `status`.
    bool AllRowsSay(const std::string& status) const {
        for (int row = 0; row < List()->topLevelItemCount(); ++row) {
            if (Cell(row, 3) != status) return false;
        }
        return List()->topLevelItemCount() > 0;
    }
    // Tablet `k` holds the configured image, byte for byte.
    bool HoldsImage(std::size_t k) {
        const std::vector<std::uint8_t> image = ConfiguredImageFlash(config.Path());
        std::vector<std::uint8_t> flash(kFlashImageSize);
        bus.Tablet(k).ReadFlash(kFlashImageBase, flash.data(), kFlashImageSize);
        return !image.empty() && flash == image;
    }

    ConfigFolder config{true};
    CVirtualTabletBus bus;
    CPindrelDlg dialog;
    bool initialised = false;
    bool listed = false;
};

TEST(BenchWindow, OneTabletKeepsTheWindowAsItIs) {
    BenchWindow w(1);
    ASSERT_TRUE(w.initialised && w.listed);
    EXPECT_FALSE(w.List()->isVisible());
    EXPECT_FALSE(w.Button(IDC_UPDATEALL)->isVisible());
    EXPECT_EQ(w.dialog.frameGeometry().size(), QSize(600, 130));
    w.Click(IDC_ONEKEYUPDATE);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.Status() == kTextBurnSuccess; }, kUpdateLimitMs))
        << w.Status();
    EXPECT_TRUE(w.HoldsImage(0));
}

// Three tablets: the list names them by port, mode and access, the window grows to show it,
// and everything in it is reachable by Tab with names a screen reader reads.
TEST(BenchWindow, SeveralTabletsAreListedUnderTheButtons) {
    BenchWindow w(3);
    ASSERT_TRUE(w.initialised && w.listed);
    ASSERT_TRUE(w.List()->isVisible());
    EXPECT_TRUE(w.Button(IDC_UPDATEALL)->isVisible());
    ASSERT_EQ(w.List()->topLevelItemCount(), 3);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(w.Cell(row, 0), "1-" + std::to_string(row + 1));
        EXPECT_EQ(w.Cell(row, 1), "application");
        EXPECT_EQ(w.Cell(row, 2), "yes");
        EXPECT_EQ(w.Cell(row, 3), "");
    }
    EXPECT_EQ(w.List()->headerItem()->text(3), "Status");
    EXPECT_EQ(w.List()->currentItem(), w.List()->topLevelItem(0)) << "the first is picked";
    EXPECT_EQ(w.dialog.frameGeometry().width(), 600);
    EXPECT_EQ(w.dialog.frameGeometry().height(), 130 + BenchExtraHeight(3));
    // The five controls of the window stand where they always stood.
    EXPECT_EQ(w.Button(IDC_ONEKEYUPDATE)->geometry(), QRect(10, 70, 120, 25));
    EXPECT_FALSE(w.List()->geometry().intersects(w.Button(IDC_ONEKEYUPDATE)->geometry()));
    EXPECT_FALSE(w.List()->accessibleName().isEmpty());
    EXPECT_EQ(w.Button(IDC_UPDATEALL)->text(), "Update all");
    // Tab from OneKeyUpdate: "Update all", the list, Help.
    std::vector<QWidget*> order;
    for (QWidget* at = w.Button(IDC_ONEKEYUPDATE)->nextInFocusChain();
         at != w.Button(IDC_ONEKEYUPDATE) && order.size() < 10; at = at->nextInFocusChain()) {
        if (at->focusPolicy() & Qt::TabFocus) order.push_back(at);
    }
    const std::vector<QWidget*> expected = {w.Button(IDC_UPDATEALL), w.List(),
                                            w.Button(IDC_HELPBUTTON)};
    EXPECT_EQ(std::vector<QWidget*>(order.begin(),
                                    order.begin() + std::min<std::size_t>(3, order.size())),
              expected);
}

TEST(BenchWindow, ThePickedTabletAloneIsUpdated) {
    BenchWindow w(3);
    ASSERT_TRUE(w.initialised && w.listed);
    w.ClickRow(1);
    ASSERT_EQ(w.dialog.Bench().Selected(), 1);
    w.Click(IDC_ONEKEYUPDATE);
    // While the tablet is updated, a click in the list picks nothing.
    w.ClickRow(2);
    EXPECT_EQ(w.dialog.Bench().Selected(), 1);
    EXPECT_EQ(w.List()->selectedItems(), QList<QTreeWidgetItem*>{w.List()->topLevelItem(1)});
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.Status() == kTextBurnSuccess; }, kUpdateLimitMs))
        << w.Status();
    EXPECT_TRUE(w.HoldsImage(1));
    EXPECT_EQ(w.bus.Tablet(0).Stats().reportsWritten, 0u);
    EXPECT_EQ(w.bus.Tablet(2).Stats().reportsWritten, 0u);
    // No note sends the user to the command line: the list chose.
    EXPECT_EQ(w.Status().find("--device"), std::string::npos) << w.Status();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.Cell(1, 3) == kTextBurnSuccess; }, kListLimitMs));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return w.Button(IDC_UPDATEALL)->isEnabled(); }, kListLimitMs));
}

// The pick is a port, not a place in the list: the listings after the update (the tablet back
// in its firmware) keep it, and a second press writes the same tablet again.
TEST(BenchWindow, ThePickStaysOnItsTabletThroughTheListingsAfterItsUpdate) {
    // The picked tablet is off the bus a while as it restarts, as a real one is.
    BenchWindow w(3, [](std::size_t k, CVirtualTabletOptions& o) {
        if (k == 1) o.bootDelayMs = 300;
    });
    ASSERT_TRUE(w.initialised && w.listed);
    w.ClickRow(1);
    ASSERT_EQ(w.dialog.Bench().Selected(), 1);
    for (int press = 1; press <= 2; ++press) {
        const int listings = w.dialog.Bench().Listings();
        w.Click(IDC_ONEKEYUPDATE);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return w.Button(IDC_ONEKEYUPDATE)->isEnabled() &&
                       w.dialog.Bench().Listings() > listings &&
                       w.List()->topLevelItemCount() == 3 && w.Cell(1, 1) == "application" &&
                       w.Cell(1, 3) == kTextBurnSuccess;
            },
            kUpdateLimitMs))
            << "press " << press << ": " << w.Status();
        EXPECT_EQ(w.dialog.Bench().Selected(), 1) << "press " << press;
        EXPECT_EQ(w.List()->currentItem(), w.List()->topLevelItem(1)) << "press " << press;
        EXPECT_EQ(w.List()->selectedItems(), QList<QTreeWidgetItem*>{w.List()->topLevelItem(1)})
            << "press " << press;
    }
    EXPECT_EQ(w.bus.Tablet(0).Stats().reportsWritten, 0u);
    EXPECT_EQ(w.bus.Tablet(2).Stats().reportsWritten, 0u);
    EXPECT_TRUE(w.HoldsImage(1));
}

TEST(BenchWindow, UpdateAllWritesEveryTabletAndSumsUp) {
    // Slow enough to see each row's progress on its way.
    BenchWindow w(3, [](std::size_t, CVirtualTabletOptions& o) { o.programMs = 1; });
    ASSERT_TRUE(w.initialised && w.listed);
    w.Click(IDC_UPDATEALL);
    EXPECT_FALSE(w.Button(IDC_ONEKEYUPDATE)->isEnabled());
    EXPECT_FALSE(w.Button(IDC_UPDATEALL)->isEnabled());
    bool sawWriting = false;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (int row = 0; row < 3; ++row) {
                sawWriting = sawWriting || w.Cell(row, 4).rfind("writing ", 0) == 0;
            }
            return w.AllRowsSay(kTextBurnSuccess) && !w.dialog.Bench().UpdatingAll();
        },
        kUpdateLimitMs))
        << w.Status();
    EXPECT_TRUE(sawWriting) << "no row showed its progress";
    EXPECT_EQ(w.Status(), "3 of 3 tablets updated (Burn success.).");
    for (std::size_t k = 0; k < 3; ++k) EXPECT_TRUE(w.HoldsImage(k)) << "tablet " << k + 1;
    EXPECT_TRUE(w.Button(IDC_ONEKEYUPDATE)->isEnabled());
    EXPECT_TRUE(w.Button(IDC_UPDATEALL)->isEnabled());
}

// A tablet pulled out while all are written: the others finish, and one box says what the one
// that left is left with.
TEST(BenchWindow, ATabletLeavingDuringUpdateAllEndsOnlyItsOwnUpdate) {
    BenchWindow w(3, [](std::size_t k, CVirtualTabletOptions& o) {
        if (k == 1) o.vanishAfter = 20;
    });
    ASSERT_TRUE(w.initialised && w.listed);
    BoxAnswerer answers({QMessageBox::Ok});
    w.Click(IDC_UPDATEALL);
    EXPECT_TRUE(QTest::qWaitFor([&] { return answers.Texts().size() == 1; }, kUpdateLimitMs))
        << w.Status();
    ASSERT_EQ(answers.Texts().size(), 1u);
    EXPECT_EQ(answers.Texts()[0], "2 of 3 tablets updated (Burn success.).");
    EXPECT_EQ(w.Status(), answers.Texts()[0]);
    EXPECT_NE(answers.Details()[0].find("Port 1-2: "), std::string::npos) << answers.Details()[0];
    EXPECT_EQ(w.Cell(0, 3), kTextBurnSuccess);
    EXPECT_NE(w.Cell(1, 3), kTextBurnSuccess);
    EXPECT_EQ(w.Cell(2, 3), kTextBurnSuccess);
    EXPECT_TRUE(w.HoldsImage(0));
    EXPECT_TRUE(w.HoldsImage(2));
}

// While no update runs the list follows the bus: a tablet pulled out leaves it (with one left,
// the window is as it is for one tablet), and one plugged in joins it.
TEST(BenchWindow, TheListFollowsTabletsPluggedInAndOut) {
    BenchWindow w(3);
    ASSERT_TRUE(w.initialised && w.listed);
    ASSERT_EQ(w.List()->topLevelItemCount(), 3);
    w.bus.Tablet(1).Unplug();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.List()->topLevelItemCount() == 2; }, kListLimitMs));
    EXPECT_EQ(w.Cell(1, 0), "1-3");
    w.bus.Tablet(2).Unplug();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.List()->isVisible(); }, kListLimitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.dialog.frameGeometry().size() == QSize(600, 130); },
                                kListLimitMs));
    w.bus.Tablet(1).PlugIn();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.List()->topLevelItemCount() == 2; }, kListLimitMs));
    EXPECT_TRUE(w.List()->isVisible());
    EXPECT_EQ(w.Cell(1, 0), "1-2");
}

// Closing while every tablet is written asks once; Yes stops them all in order and one box says
// what each is left with.
TEST(BenchWindow, ClosingDuringUpdateAllStopsEveryTabletInOrder) {
    BenchWindow w(3, [](std::size_t, CVirtualTabletOptions& o) { o.programMs = 20; });
    ASSERT_TRUE(w.initialised && w.listed);
    w.Click(IDC_UPDATEALL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.dialog.Bench().WritingTablet(); }, kUpdateLimitMs));
    BoxAnswerer answers({QMessageBox::Yes, QMessageBox::Ok});
    EXPECT_TRUE(w.dialog.close());
    ASSERT_EQ(answers.Texts().size(), 2u);
    EXPECT_EQ(answers.Texts()[0], kQuestionCloseWhileWriting);
    EXPECT_EQ(answers.Texts()[1], kTextInterrupted);
    for (const char* port : {"Port 1-1: ", "Port 1-2: ", "Port 1-3: "}) {
        EXPECT_NE(answers.Details()[1].find(port), std::string::npos) << answers.Details()[1];
    }
    EXPECT_FALSE(w.dialog.Bench().WritingTablet());
    for (std::size_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(w.bus.Tablet(k).WaitUntilSettled(std::chrono::seconds(10)));
        EXPECT_EQ(w.bus.Tablet(k).Mode(), EVirtualTabletMode::BootLoader) << "tablet " << k + 1;
    }
}

// The question asked on closing is about a tablet being written: when the update ends while it
// is open, it closes itself and the window stays, showing the ending.
TEST(BenchWindow, TheCloseQuestionClosesItselfWhenTheUpdateEnds) {
    // Tablet 1 leaves after a few frames: its update ends while the question is open.
    BenchWindow w(1, [](std::size_t, CVirtualTabletOptions& o) {
        o.programMs = 20;
        o.vanishAfter = 40;
    });
    ASSERT_TRUE(w.initialised && w.listed);
    w.Click(IDC_ONEKEYUPDATE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.dialog.Bench().WritingTablet(); }, kUpdateLimitMs));
    // The question is left unanswered; only the ending's own box is answered.
    std::vector<std::string> seen;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        const std::string text = box->text().toStdString();
        if (seen.empty() || seen.back() != text) seen.push_back(text);
        if (text != kQuestionCloseWhileWriting) box->button(QMessageBox::Ok)->click();
    });
    watch.start(10);
    EXPECT_FALSE(w.dialog.close());
    EXPECT_TRUE(w.dialog.isVisible());
    ASSERT_GE(seen.size(), 1u);
    EXPECT_EQ(seen[0], kQuestionCloseWhileWriting);
    EXPECT_FALSE(w.dialog.Bench().WritingTablet());
    EXPECT_NE(w.dialog.Workflow().Outcome(), UpdateOutcome::None) << w.Status();
}

// "No Response" for the erase, and then its answer after all: the tablet is written again, so
// the button is off and closing asks again; the update ends as it would have.
TEST(BenchWindow, ALateAnswerAfterNoResponseMakesClosingAskAgain) {
    BenchWindow w(1, [](std::size_t, CVirtualTabletOptions& o) { o.eraseMs = 3000; });
    ASSERT_TRUE(w.initialised && w.listed);
    w.Click(IDC_ONEKEYUPDATE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.dialog.Workflow().Phase() == EUpdatePhase::Erase; },
                                kUpdateLimitMs));
    BoxAnswerer answers({QMessageBox::Ok, QMessageBox::No});
    // The window's "No Response" for the erase, as after its three tries; its box is answered.
    w.dialog.Workflow().OnBootNoReply(ERASE_FLASH);
    ASSERT_EQ(answers.Texts(), std::vector<std::string>{kTextNoResponseEraseFlash});
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.dialog.Bench().WritingTablet(); }, kUpdateLimitMs));
    EXPECT_FALSE(w.Button(IDC_ONEKEYUPDATE)->isEnabled());
    EXPECT_FALSE(w.dialog.close());
    ASSERT_EQ(answers.Texts().size(), 2u);
    EXPECT_EQ(answers.Texts()[1], kQuestionCloseWhileWriting);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.Status() == kTextBurnSuccess; }, kUpdateLimitMs))
        << w.Status();
    EXPECT_TRUE(w.HoldsImage(0));
}

}  // namespace

namespace {

// Ctrl-C or SIGTERM while the window writes every tablet: no question, every update stops in
// order, no box waits for a click, and the window ends.
TEST(BenchWindow, AnInterruptRequestStopsEveryUpdateAndEndsTheWindow) {
    BenchWindow w(2, [](std::size_t, CVirtualTabletOptions& o) { o.programMs = 20; });
    ASSERT_TRUE(w.initialised && w.listed);
    w.Click(IDC_UPDATEALL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.dialog.Bench().WritingTablet(); }, kUpdateLimitMs));
    RequestInterrupt();
    const bool ended = QTest::qWaitFor([&] { return !w.dialog.isVisible(); }, kUpdateLimitMs);
    ClearInterruptRequest();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(w.dialog.Bench().Interrupted());
    EXPECT_FALSE(w.dialog.Bench().WritingTablet());
    EXPECT_EQ(w.Status(), kTextInterrupted);
    for (std::size_t k = 0; k < 2; ++k) {
        ASSERT_TRUE(w.bus.Tablet(k).WaitUntilSettled(std::chrono::seconds(10)));
        EXPECT_EQ(w.bus.Tablet(k).Mode(), EVirtualTabletMode::BootLoader) << "tablet " << k + 1;
    }
}

}  // namespace
