#include "app/qt/PindrelDlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "app/AppInfo.h"
#include "app/ControlIds.h"
#include "app/ProductConfig.h"
#include "app/StatusTexts.h"
#include "app/WindowLayout.h"
#include "app/qt/AboutDlg.h"
#include "app/qt/NoticeEvents.h"

CPindrelDlg::CPindrelDlg(IHidPlatform& platform, IClock& clock, std::string configPath,
                         QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_session(platform, *this, this, clock),
      m_configPath(std::move(configPath)),
      m_hIcon(QStringLiteral(":/mendrix.png")) {
    setWindowTitle(QStringLiteral("Pindrel"));
    CreateControls();
    // The workflow's tick runs as long as the window exists.
    m_tick = new QTimer(this);
    connect(m_tick, &QTimer::timeout, this, [this] { m_session.OnTick(); });
    m_tick->start(static_cast<int>(kTickPeriodMs));
}

// The session (a member) ends before the QObject part: its runner and worker have stopped
// before any posted notice could find the window gone.
CPindrelDlg::~CPindrelDlg() = default;

void CPindrelDlg::CreateControls() {
    auto* progress = new QProgressBar(this);
    progress->setTextVisible(false);
    progress->setRange(0, 100);
    progress->setValue(0);
    auto* status = new QLabel(this);
    status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* update = new QPushButton(QStringLiteral("OneKeyUpdate"), this);
    auto* version = new QLabel(this);
    version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* help = new QPushButton(QStringLiteral("Help"), this);
    // Enter must press nothing: neither button is a default button.
    for (QPushButton* button : {update, help}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    m_controls = {{IDC_PROGRESS, progress},
                  {IDC_STATUS, status},
                  {IDC_ONEKEYUPDATE, update},
                  {IDC_VERSION, version},
                  {IDC_HELPBUTTON, help}};
    // The key filter sees every key of the window, whichever control has the focus.
    installEventFilter(this);
    for (const auto& [id, control] : m_controls) control->installEventFilter(this);
    connect(update, &QPushButton::clicked, this, [this] { m_session.Workflow().OnOneKeyUpdate(); });
    connect(help, &QPushButton::clicked, this, &CPindrelDlg::OnHelp);
    update->setFocus();
}

bool CPindrelDlg::Initialise() {
    setWindowIcon(m_hIcon);
    ProductRecord record;
    const CProductConfigRead config = ReadProductConfig(m_configPath, record);
    if (ConfigEndsTheProgram(config.status)) {
        ShowWarning(ConfigUnusableText(m_configPath, config),
                    "Mendrix looked for it at " + m_configPath + ".");
        return false;
    }
    m_session.Workflow().SetProducts({record});
    m_session.Workflow().SetConfigPath(m_configPath, NoRecordAdvice(m_configPath, config));
    setWindowTitle(QString::fromLatin1(kAppName));
    static_cast<QLabel*>(Control(IDC_VERSION))->setText(QString::fromStdString(VersionText()));
    move(0, 0);
    // Until the window is shown its frame is unknown: take the whole size as client area now
    // and give the frame its share in showEvent.
    setFixedSize(kMainWindowWidth, kMainWindowHeight);
    return true;
}

QWidget* CPindrelDlg::Control(int id) const {
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

QProgressBar* CPindrelDlg::Progress() const {
    return static_cast<QProgressBar*>(Control(IDC_PROGRESS));
}

void CPindrelDlg::SetStatusText(const std::string& text) {
    m_statusText = text;
    ShowStatusLines();
}

void CPindrelDlg::ShowNote(const std::string& text) {
    m_note = text;
    ShowStatusLines();
}

void CPindrelDlg::ShowStatusLines() {
    static_cast<QLabel*>(Control(IDC_STATUS))
        ->setText(QString::fromStdString(StatusControlText(m_statusText, m_note)));
}

void CPindrelDlg::EnableUpdateButton(bool enabled) {
    Control(IDC_ONEKEYUPDATE)->setEnabled(enabled);
}

void CPindrelDlg::ShowWarning(const std::string& text, const std::string& advice) {
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kAppName),
                    QString::fromStdString(text), QMessageBox::Ok, this);
    // What to do next stands in the box itself, not behind a button.
    if (!advice.empty()) box.setInformativeText(QString::fromStdString(advice));
    box.exec();
}

// Closing while the tablet is being written asks first; closing anyway ends the update in
// order and says what to do. Before erasing and after the end the window closes at once.
void CPindrelDlg::closeEvent(QCloseEvent* e) {
    if (m_session.Workflow().WritingTablet()) {
        QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kAppName),
                        QString::fromLatin1(kQuestionCloseWhileWriting),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes) {
            e->ignore();
            return;
        }
        // The update may have ended while the question was open.
        if (m_session.Workflow().WritingTablet()) m_session.Workflow().Abandon();
    }
    QDialog::closeEvent(e);
}

void CPindrelDlg::ShowProgress(std::int32_t done, std::int32_t total) {
    const QColor colour(kProgressRed, kProgressGreen, kProgressBlue);
    QProgressBar* bar = Progress();
    QPalette palette = bar->palette();
    if (palette.color(QPalette::Highlight) != colour) {
        palette.setColor(QPalette::Highlight, colour);
        bar->setPalette(palette);
        // Styles that ignore the palette still follow the style sheet.
        bar->setStyleSheet(
            QStringLiteral("QProgressBar { border: 1px solid gray; background: white; }"
                           " QProgressBar::chunk { background-color: %1; }")
                .arg(colour.name()));
    }
    // The whole range: an image of more than 65535 lines still fills the bar exactly.
    bar->setRange(0, total);
    bar->setValue(done);
}

void CPindrelDlg::PostBootNotice(const BootNotice& notice) {
    QCoreApplication::postEvent(this, new CBootNoticeEvent(notice));
}

void CPindrelDlg::PostDeviceChange(const DeviceChangeNotice& notice) {
    QCoreApplication::postEvent(this, new CDeviceChangeEvent(notice));
}

bool CPindrelDlg::event(QEvent* e) {
    if (e->type() == CBootNoticeEvent::Kind()) {
        m_session.Workflow().OnBootNotice(static_cast<CBootNoticeEvent*>(e)->Payload());
        return true;
    }
    if (e->type() == CDeviceChangeEvent::Kind()) {
        return m_session.Workflow().OnDeviceChange(static_cast<CDeviceChangeEvent*>(e)->Payload());
    }
    return QDialog::event(e);
}

// Escape and Enter would close the dialog or press a button: in this window they do nothing.
bool CPindrelDlg::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) return true;
    }
    return QDialog::eventFilter(watched, e);
}

void CPindrelDlg::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    LayOutMainWindow(width(), Control(IDC_STATUS) != nullptr, [this](const ControlPlace& p) {
        if (QWidget* control = Control(p.id)) control->setGeometry(p.x, p.y, p.width, p.height);
    });
}

void CPindrelDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (m_outerSizeSet) return;
    m_outerSizeSet = true;
    // 600 x 130 is the outer size, frame included, where the platform tells the frame by now.
    const QSize frame = frameGeometry().size() - geometry().size();
    if (!frame.isEmpty()) {
        setFixedSize(kMainWindowWidth - frame.width(), kMainWindowHeight - frame.height());
    }
}

void CPindrelDlg::OnHelp() {
    AboutDlg help(this);
    help.exec();
}
