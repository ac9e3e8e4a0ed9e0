// The main window and the help window under Qt's offscreen platform, with the virtual tablet.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QtTestEnvironment.h"
#include "QtWindowParts.h"
#include "app/AppInfo.h"
#include "app/ControlIds.h"
#include "app/StatusTexts.h"
#include "app/qt/AboutDlg.h"
#include "app/qt/PindrelDlg.h"
#include "device/virtual/VirtualTabletBus.h"
#include "device/virtual/VirtualTabletPlatform.h"
#include "imagelib/Tolvane.h"

// Readable rectangles in failure messages.
void PrintTo(const QRect& r, std::ostream* os) {
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

[[maybe_unused]] testing::Environment* const g_qt =
    testing::AddGlobalTestEnvironment(new CQtTestEnvironment);

// Long enough for a whole update of a sample image against the virtual tablet, even under a
// sanitizer; the waits end as soon as their condition holds.
constexpr int kUpdateLimitMs = 60000;

// A main window on a virtual tablet, initialised from a good configuration.
struct Window {
    explicit Window(CVirtualTabletOptions options = {})
        : tablet(options), dialog(tablet, SystemClock(), config.Path()) {
        initialised = dialog.Initialise();
    }
    QString Status() const { return Label(IDC_STATUS)->text(); }
    QLabel* Label(int id) const { return static_cast<QLabel*>(dialog.Control(id)); }
    QPushButton* Button(int id) const { return static_cast<QPushButton*>(dialog.Control(id)); }

    ConfigFolder config{true};
    CVirtualTabletPlatform tablet;
    CPindrelDlg dialog;
    bool initialised = false;
};

TEST(MainWindow, OneKeyUpdateEndsInBurnSuccessWithTheButtonEnabledAgain) {
    Window w;
    ASSERT_TRUE(w.initialised);
    w.dialog.show();
    QTest::mouseClick(w.Button(IDC_ONEKEYUPDATE), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.Status() == kTextBurnSuccess; }, kUpdateLimitMs))
        << w.Status().toStdString();
    EXPECT_TRUE(w.Button(IDC_ONEKEYUPDATE)->isEnabled());
    // The timer has ticked meanwhile: the bar is in its colour and shows the engine's command.
    auto* bar = static_cast<QProgressBar*>(w.dialog.Control(IDC_PROGRESS));
    EXPECT_EQ(bar->palette().color(QPalette::Highlight), QColor(255, 255, 66));
}

// The window handles events while the tablet restarts: the status is on screen, the button is
// disabled, and a click on it then changes nothing.
TEST(MainWindow, StaysResponsiveWhileTheTabletRestartsInItsBootLoader) {
    CVirtualTabletOptions options;
    options.bootDelayMs = 1500;
    Window w(options);
    ASSERT_TRUE(w.initialised);
    w.dialog.show();
    QTest::mouseClick(w.Button(IDC_ONEKEYUPDATE), Qt::LeftButton);
    EXPECT_EQ(w.Status(), kTextFindDevice);  // set at the press, before any searching
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Status() == kTextBootloaderMode; }, kUpdateLimitMs));
    EXPECT_FALSE(w.Button(IDC_ONEKEYUPDATE)->isEnabled());
    QTest::mouseClick(w.Button(IDC_ONEKEYUPDATE), Qt::LeftButton);
    w.dialog.Workflow().OnOneKeyUpdate();  // even one that got through is ignored
    EXPECT_EQ(w.Status(), kTextBootloaderMode);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.Status() == kTextBurnSuccess; }, kUpdateLimitMs))
        << w.Status().toStdString();
    EXPECT_TRUE(w.Button(IDC_ONEKEYUPDATE)->isEnabled());
}

// A window programming slowly, already writing the tablet.
struct WritingWindow : Window {
    static CVirtualTabletOptions SlowProgramming() {
        CVirtualTabletOptions options;
        options.bootDelayMs = 0;
        options.programMs = 20;
        return options;
    }
    WritingWindow() : Window(SlowProgramming()) {
        dialog.show();
        QTest::mouseClick(Button(IDC_ONEKEYUPDATE), Qt::LeftButton);
        writing =
            QTest::qWaitFor([&] { return dialog.Workflow().WritingTablet(); }, kUpdateLimitMs);
    }
    bool writing = false;
};

TEST(MainWindow, ClosingWhileWritingAsksAndCancellingGoesOn) {
    WritingWindow w;
    ASSERT_TRUE(w.writing);
    BoxAnswerer answers({QMessageBox::No});
    EXPECT_FALSE(w.dialog.close());
    ASSERT_EQ(answers.Texts().size(), 1u);
    EXPECT_EQ(answers.Texts()[0], kQuestionCloseWhileWriting);
    EXPECT_TRUE(w.dialog.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.Status() == kTextBurnSuccess; }, kUpdateLimitMs))
        << w.Status().toStdString();
    // After the end the window closes at once.
    EXPECT_TRUE(w.dialog.close());
    EXPECT_EQ(answers.Texts().size(), 1u);
}

TEST(MainWindow, ClosingAnywayStopsTheUpdateInOrderAndSaysWhatToDo) {
    WritingWindow w;
    ASSERT_TRUE(w.writing);
    BoxAnswerer answers({QMessageBox::Yes, QMessageBox::Ok});
    EXPECT_TRUE(w.dialog.close());
    ASSERT_EQ(answers.Texts().size(), 2u);
    EXPECT_EQ(answers.Texts()[1], kTextInterrupted);
    EXPECT_EQ(answers.Details()[1], kAdviceInterruptedWhileUpdating);
    EXPECT_EQ(w.Status(), kTextInterrupted);
    // The worker is gone: once the tablet has done what it had received, it waits in its boot
    // loader, its firmware not started.
    EXPECT_FALSE(w.dialog.Workflow().WritingTablet());
    ASSERT_TRUE(w.tablet.WaitUntilSettled(std::chrono::seconds(10)));
    EXPECT_EQ(w.tablet.Mode(), EVirtualTabletMode::BootLoader);
}

TEST(MainWindow, NoticesPostedFromAnotherThreadReachTheWorkflow) {
    Window w;
    BootNotice notice;
    notice.kind = BootNoticeKind::Reply;
    notice.code = READ_BOOT_INFO;
    notice.dataLen = 2;
    notice.data[0] = 1;
    notice.data[1] = 3;
    std::thread poster([&] { w.dialog.PostBootNotice(notice); });
    poster.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.Status() == kTextDeviceNonsupport; }, 5000));
}

TEST(MainWindow, InitialisationSetsTitleTextsPlaceAndSize) {
    Window w;
    ASSERT_TRUE(w.initialised);
    w.dialog.show();
    EXPECT_EQ(w.dialog.windowTitle(), "Mendrix");
    EXPECT_EQ(w.Button(IDC_ONEKEYUPDATE)->text(), "OneKeyUpdate");
    EXPECT_EQ(w.Button(IDC_HELPBUTTON)->text(), "Help");
    EXPECT_EQ(w.Status(), "");
    const QString version = w.Label(IDC_VERSION)->text();
    EXPECT_TRUE(QRegularExpression(R"(^Ver:1\.3\.2\.0\(Build:[A-Z][a-z]{2} [1-9]\d? \d{4}\)$)")
                    .match(version)
                    .hasMatch())
        << version.toStdString();
    EXPECT_EQ(w.dialog.frameGeometry(), QRect(0, 0, 600, 130));
    EXPECT_EQ(w.dialog.minimumSize(), w.dialog.maximumSize());  // not resizable
}

struct Placement {
    int id;
    QRect rect;
};

TEST(MainWindow, LaysTheControlsOutForAClientWidthOf594) {
    Window w;
    w.dialog.show();  // a hidden window gets its size change only when shown
    w.dialog.setFixedSize(594, 101);
    const Placement expected[] = {{IDC_PROGRESS, {0, 0, 594, 30}},
                                  {IDC_STATUS, {0, 35, 594, 30}},
                                  {IDC_ONEKEYUPDATE, {10, 70, 120, 25}},
                                  {IDC_VERSION, {344, 70, 200, 25}},
                                  {IDC_HELPBUTTON, {549, 70, 40, 25}}};
    for (const Placement& p : expected) {
        EXPECT_EQ(w.dialog.Control(p.id)->geometry(), p.rect) << "control " << p.id;
    }
}

TEST(MainWindow, EscapeAndEnterNeitherCloseTheWindowNorPressAButton) {
    Window w;
    w.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.dialog));
    for (int focus : {IDC_ONEKEYUPDATE, IDC_HELPBUTTON}) {
        w.dialog.Control(focus)->setFocus();
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(QApplication::focusWidget(), key);
            EXPECT_TRUE(w.dialog.isVisible()) << "key " << key << " focus " << focus;
        }
    }
    EXPECT_EQ(w.Status(), "");                              // OneKeyUpdate was never pressed
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // nor Help
}

TEST(MainWindow, MissingConfigurationWarnsAndTheWindowDoesNoWork) {
    ConfigFolder empty(false);
    CVirtualTabletPlatform tablet({});
    CPindrelDlg dialog(tablet, SystemClock(), empty.Path());
    QString text, caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The box is modal: look at it and close it from inside its own event loop.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            caption = box->windowTitle();
            icon = box->icon();
            box->accept();
        }
    });
    EXPECT_FALSE(dialog.Initialise());
    EXPECT_EQ(text, "Can not find configRepairer.ini!");
    EXPECT_EQ(caption, "Mendrix");
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(dialog.Workflow().ProductCount(), 0);
}

TEST(MainWindow, HelpButtonRunsTheHelpWindowModally) {
    Window w;
    w.dialog.show();
    QString title;
    QTimer::singleShot(0, [&] {
        if (auto* help = qobject_cast<AboutDlg*>(QApplication::activeModalWidget())) {
            title = help->windowTitle();
            help->reject();
        }
    });
    QTest::mouseClick(w.Button(IDC_HELPBUTTON), Qt::LeftButton);
    EXPECT_EQ(title, "Help");
}

TEST(HelpWindow, ShowsTheHeadingAndTheSixLinesInABorderedText) {
    AboutDlg help;
    EXPECT_EQ(help.windowTitle(), "Help");
    EXPECT_EQ(help.Heading()->text(), "Instructions(MX-610/MX-620)");
    EXPECT_EQ(help.HelpText()->text(),
              "1.Plug device into your Windows computer and make sure you can use stylus to "
              "control cursor. \n"
              "\n"
              " 2.Click \"OneKeyUpdate\" button\n"
              "\n"
              " 3.When get \"Burn Success\", close window to exit.\n"
              "\n");
    EXPECT_EQ(help.HelpText()->frameShape(), QFrame::Box);
}

class HelpWindowKeys : public testing::TestWithParam<Qt::Key> {};

TEST_P(HelpWindowKeys, CloseTheHelpWindow) {
    AboutDlg help;
    help.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&help));
    QTest::keyClick(&help, GetParam());
    EXPECT_FALSE(help.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Keys, HelpWindowKeys,
                         testing::Values(Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter));

}  // namespace
